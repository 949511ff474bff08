/*
 * Parses IPv6 text into eight 16-bit pieces and prints them back in the shortest form. Ipv6Parser
 * walks the text once with a pointer and a piece index, noting in compress_ where a "::" sat.
 * Groups are written left to right, and finish() then slides the pieces after the gap to the end
 * of the array. serialize_ipv6 asks compressed_run for the longest zero run and writes "::" in its
 * place, using lower-case hex without leading zeros.
 */
#include "shell/url/ip.hpp"

namespace shell::url::detail {
namespace {

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> run() {
    if (c() == ':') {
      // A leading colon is valid only as "::". Both colons are consumed and the gap is marked at
      // piece 1.
      if (peek() != ':') return std::nullopt;
      pointer_ += 2;
      compress_ = ++piece_index_;
    }
    while (c() != EOF_CP) {
      if (piece_index_ == 8) return std::nullopt;
      if (c() == ':') {
        // A second gap is rejected: in "1::2::3" the colon after "2" is consumed by piece(), and
        // the next one lands here with compress_ already set.
        if (compress_) return std::nullopt;
        ++pointer_;
        compress_ = ++piece_index_;
        continue;
      }
      if (!piece()) return std::nullopt;
      // The IPv4 tail has already read to the end of the input, so nothing may follow it.
      if (ended_with_ipv4_) break;
    }
    return finish();
  }

 private:
  static constexpr int EOF_CP = -1;

  int c() const { return at(pointer_); }
  int peek() const { return at(pointer_ + 1); }
  int at(std::size_t index) const {
    return index < input_.size() ? static_cast<unsigned char>(input_[index]) : EOF_CP;
  }

  // One group of up to four hex digits, or the embedded IPv4 tail.
  bool piece() {
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read. A fifth, as in "12345", is neither ':' nor the end, so the
    // checks below fail.
    while (length < 4 && hex_digit(c()) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(c()));
      ++pointer_;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return false;
      // The digits just read were the first IPv4 number, not hex, so they are rewound for
      // ipv4_tail to read again as decimal.
      pointer_ -= length;
      ended_with_ipv4_ = true;
      return ipv4_tail();
    }
    if (c() == ':') {
      ++pointer_;
      // A single trailing colon, as in "1:", is rejected.
      if (c() == EOF_CP) return false;
    } else if (c() != EOF_CP) {
      return false;
    }
    address_[piece_index_++] = static_cast<std::uint16_t>(value);
    return true;
  }

  bool ipv4_tail() {
    // The four IPv4 bytes need two free pieces.
    if (piece_index_ > 6) return false;
    int numbers_seen = 0;
    while (c() != EOF_CP) {
      if (numbers_seen > 0) {
        // After the first number, each one must follow a '.', and a fifth number fails.
        if (c() != '.' || numbers_seen >= 4) return false;
        ++pointer_;
      }
      if (!is_digit(c())) return false;
      int ipv4_piece = -1;
      while (is_digit(c())) {
        int number = c() - '0';
        // A leading zero followed by more digits, as in "01", fails on the next digit.
        if (ipv4_piece == -1) ipv4_piece = number;
        else if (ipv4_piece == 0) return false;
        else ipv4_piece = ipv4_piece * 10 + number;
        if (ipv4_piece > 255) return false;
        ++pointer_;
      }
      // Two numbers fill one piece, so "1.2" becomes 0x0102. This relies on the slot still being
      // zero from the initialiser.
      address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + ipv4_piece);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
    }
    return numbers_seen == 4;
  }

  std::optional<Ipv6Address> finish() {
    if (compress_) {
      // Trace "::1": compress_ is 1 and piece_index_ is 2, so one swap moves address_[1] to
      // address_[7], giving 0:0:0:0:0:0:0:1.
      std::size_t swaps = piece_index_ - *compress_;
      std::size_t index = 7;
      while (index != 0 && swaps > 0) {
        std::swap(address_[index], address_[*compress_ + swaps - 1]);
        --index;
        --swaps;
      }
    } else if (piece_index_ != 8) {
      // Without "::" all eight pieces must have been written.
      return std::nullopt;
    }
    return address_;
  }

  std::string_view input_;
  std::size_t pointer_ = 0;
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
  bool ended_with_ipv4_ = false;
  Ipv6Address address_{};
};

// The first longest run of two or more zero pieces, if any.
std::optional<std::size_t> compressed_run(const Ipv6Address& address) {
  std::optional<std::size_t> best;
  // Starting at 1 means a lone zero piece is never compressed; among equal runs the first wins,
  // because a later run must be strictly longer.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    i = end;
  }
  return best;
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view input) { return Ipv6Parser(input).run(); }

std::string serialize_ipv6(const Ipv6Address& address) {
  static constexpr char HEX[] = "0123456789abcdef";
  auto compress = compressed_run(address);
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    // Skips the rest of the compressed run. The first nonzero piece ends the skipping, which
    // matches the run's end because the run is maximal.
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The colon after the previous piece is already written, so one more colon is enough except
      // at the start: [1,0,0,0,0,0,0,1] prints "1::1".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (address[i] >> shift) & 0xF;
      // Leading zero digits are dropped, but the last digit always prints, so a zero piece gives
      // "0" and 0x00ab gives "ab".
      if (digit != 0 || started || shift == 0) {
        out += HEX[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace shell::url::detail
