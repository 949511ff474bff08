#include "desktop/server_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "shell/text/text.hpp"

namespace korvella::desktop {
namespace {

constexpr std::size_t READ_BLOCK_BYTES = 256 * 1024;
// A roomy pipe lets a busy server write on while we write the log, and lets
// us read it in large blocks.
constexpr int PIPE_BYTES = 1024 * 1024;
// Gathered log text is written at the latest at this size.
constexpr std::size_t LOG_WRITE_BYTES = 64 * 1024;

}  // namespace

std::optional<LinePiece> LineReader::next() {
  while (!done_) {
    auto newline = std::string_view(buffer_.data(), buffer_.size()).find('\n', scanned_);
    if (newline != std::string_view::npos) return take(newline, newline + 1, true);
    scanned_ = buffer_.size();
    if (at_end_) {
      done_ = true;
      if (start_ < buffer_.size()) return take(buffer_.size(), buffer_.size(), true);
      return std::nullopt;
    }
    if (buffer_.size() - start_ >= MAX_LINE_BYTES) {
      std::size_t end = piece_end();
      return take(end, end, false);
    }
    if (!fill()) done_ = broken_ = true;
  }
  return std::nullopt;
}

LineReader::LineReader(int fd) : fd_(fd) {
  (void)::fcntl(fd_, F_SETPIPE_SZ, PIPE_BYTES);  // not a pipe, or over the system's limit: as it is
}

bool LineReader::piece_at_hand() const {
  if (done_ || at_end_ || buffer_.size() - start_ >= MAX_LINE_BYTES) return true;
  return std::string_view(buffer_.data(), buffer_.size()).find('\n', scanned_) != std::string_view::npos;
}

std::optional<LinePiece> LineReader::take(std::size_t end, std::size_t next_start, bool ends_line) {
  bool ended_by_newline = next_start > end;
  LinePiece piece{std::string(buffer_.data() + start_, buffer_.data() + end), ends_line};
  start_ = scanned_ = next_start;
  if (ended_by_newline && !piece.text.empty() && piece.text.back() == '\r') piece.text.pop_back();
  if (!shell::text::is_valid_utf8(piece.text)) {
    done_ = broken_ = true;
    return std::nullopt;
  }
  return piece;
}

// Where a full buffer is cut: before a "\r" that may be the one before "\n",
// and before a sequence that the cut would split, so each piece can be
// checked as UTF-8 by itself.
std::size_t LineReader::piece_end() const {
  std::size_t end = buffer_.size();
  if (buffer_[end - 1] == '\r') return end - 1;
  std::size_t lead = end - 1;
  while (lead > start_ && end - lead < 4 && shell::text::is_continuation(static_cast<unsigned char>(buffer_[lead])))
    --lead;
  if (lead + shell::text::announced_length(static_cast<unsigned char>(buffer_[lead])) > end) return lead;
  return end;
}

bool LineReader::fill() {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  scanned_ -= start_;
  start_ = 0;
  std::size_t held = buffer_.size();
  std::size_t room = std::min(READ_BLOCK_BYTES, MAX_LINE_BYTES - held);
  // Grown by hand: the buffer's room must stay within the cap.
  if (buffer_.capacity() < held + room)
    buffer_.reserve(std::min(std::max(held + room, 2 * buffer_.capacity()), MAX_LINE_BYTES));
  buffer_.resize(held + room);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + held, room);
    if (n < 0 && errno == EINTR) continue;
    buffer_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) return false;
    if (n == 0) at_end_ = true;
    return true;
  }
}

std::optional<ServerLine> LoggedLineReader::next() {
  std::optional<ServerLine> line;
  for (;;) {
    if (!lines_.piece_at_hand()) flush();
    auto piece = lines_.next();
    if (!piece) break;
    log_piece(*piece);
    if (!line) line = ServerLine{std::move(piece->text), piece->ends_line};
    if (piece->ends_line) {
      if (line->whole && acted_on_at_once_(line->text)) flush();
      return line;
    }
  }
  // The reading broke off inside a long line: close what the log holds of it.
  if (line) log_piece(LinePiece{{}, true});
  flush();
  return std::nullopt;
}

void LoggedLineReader::log_piece(const LinePiece& piece) {
  if (!log_ || !*log_) return;
  unwritten_ += piece.text;
  if (piece.ends_line) unwritten_ += '\n';
  if (unwritten_.size() >= LOG_WRITE_BYTES) flush();
}

void LoggedLineReader::flush() {
  if (unwritten_.empty()) return;
  append_log_piece(log_, unwritten_, false);
  unwritten_.clear();
}

std::string readable_start(ServerLine line, std::size_t max_chars) {
  // No character is shorter than a byte.
  if (line.whole && line.text.size() <= max_chars) return std::move(line.text);
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < max_chars && end < line.text.size(); ++chars)
    end += shell::text::decode_utf8(std::string_view(line.text).substr(end)).length;
  if (end == line.text.size() && line.whole) return std::move(line.text);
  line.text.resize(end);
  return std::move(line.text) + "…";
}

}  // namespace korvella::desktop
