/*
 * Runs the install of one offered update: a confirmation dialog, a claim on the shared busy flag,
 * then Flow. Flow backs up through the server, downloads with progress, stops the server, installs
 * and restarts. Each phase first writes the shared update status. Any failure goes through fail,
 * which logs, writes phase "fehler" and releases the busy flag, while success keeps the flag set.
 * offer_parked_update moves the offer that the start check parked into such a flow on a thread of
 * its own.
 */
#include "update/update_install.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "desktop/main_window.hpp"
#include "desktop/server_log.hpp"
#include "shell/detached_thread.hpp"
#include "shell/exception_text.hpp"
#include "shell/text/text.hpp"
#include "update/updater_access.hpp"

namespace korvella::update {
namespace {

// Both texts begin with a space because they are appended directly after the backup note.
constexpr std::string_view LOADING_TEXT = " Das Update wird geladen …";
constexpr std::string_view INSTALLING_TEXT = " Korvella wird beendet und das Update installiert …";
constexpr std::string_view CONFIRM_CLOSING =
    "Vor dem Update sichert Korvella automatisch alle Daten (Hilfsprogramme › Datensicherung). "
    "Danach startet das Programm neu.";

bool confirmed(shell::App& app, const AvailableUpdate& update) {
  shell::MessageDialog dialog;
  dialog.title = "Korvella " + update.version + " ist da";
  // Missing notes leave an empty paragraph between the version line and the closing text.
  const std::string notes = update.notes.value_or("");
  dialog.message = "Installiert ist Version " + update.current_version + ".\n\n" +
                   std::string(shell::text::trim(notes, shell::text::C_SPACE)) + "\n\n" + std::string(CONFIRM_CLOSING);
  dialog.kind = shell::DialogKind::Info;
  dialog.ok_label = "Jetzt aktualisieren";
  dialog.cancel_label = "Später";
  if (auto window = desktop::main_window(app)) dialog.parent = window->label;
  return app.message_dialog(dialog);
}

// Test and set under one lock: only one flow gets past it.
bool claim_busy(shell::App& app) {
  auto busy = app.state<Updates>().busy.lock();
  if (*busy) return false;
  *busy = true;
  return true;
}

void release_busy(shell::App& app) {
  auto busy = app.state<Updates>().busy.lock();
  *busy = false;
}

// One flow past its confirmation and busy test.
class Flow {
 public:
  Flow(shell::App& app, desktop::ServerLink& server, AvailableUpdate update)
      : app_(app), server_(server), update_(std::move(update)), version_(update_.version) {}

  void run() {
    set_update_status(app_, "sichern", version_, std::nullopt, "Ihre Daten werden gesichert …");
    (void)desktop::navigate_main_window(app_, std::string(desktop::START_PAGE_URL) + "#update");

    // The reply text names where the backup went; an error ends the flow before anything is
    // downloaded.
    auto reply = server_.send_command("sichern", std::nullopt, BACKUP_TIMEOUT_SECONDS);
    if (!reply) return fail("Die Sicherung ist fehlgeschlagen: " + reply.error());
    desktop::log_program_line(app_, "Sicherung vor dem Update auf " + version_ + ": " + *reply);
    const std::string note = "Gesichert in " + *reply + ".";

    // Percentage 0 here matches the starting last_percentage_ of DownloadProgress, so a first
    // report at 0% writes nothing.
    set_update_status(app_, "laden", version_, 0, note + std::string(LOADING_TEXT));
    if (auto loaded = attempt([&] { return download(note); }); !loaded)
      return fail("Das Update ließ sich nicht laden (" + loaded.error() + "). Es wurde nichts verändert.");

    set_update_status(app_, "installieren", version_, std::nullopt, note + std::string(INSTALLING_TEXT));
    // The server is stopped only once the download has succeeded, so a failed download leaves it
    // running.
    server_.stop();
    if (auto installed = attempt([&] { return updater_->install(update_, *package_); }); !installed)
      return fail("Das Update ließ sich nicht installieren (" + installed.error() +
                  "). Die bisherige Version bleibt. Liegt Korvella noch im geöffneten Abbild (DMG) oder im "
                  "Ordner „Downloads“? Dann Korvella in den Ordner „Programme“ ziehen und von dort starten.");

    desktop::log_program_line(app_, "Update auf " + version_ + " installiert, Neustart");
    set_update_status(app_, "neustart", version_, std::nullopt, "Korvella startet neu …");
    app_.restart();  // the busy flag stays set until the program ends
  }

 private:
  // A step of the updater as an error value: an exception from it (a failed
  // allocation, say) ends the flow in its error view instead of the program.
  template <class Step>
  static shell::Result<void> attempt(Step step) {
    try {
      // Errors returned as Result pass through unchanged; only thrown exceptions are turned into
      // text.
      return step();
    } catch (...) {
      return std::unexpected(shell::current_exception_text());
    }
  }

  // Builds the updater and blocks this thread on the background runtime
  // until the download ends, with package_ filled.
  shell::Result<void> download(const std::string& note) {
    auto updater = build_updater(app_, UPDATE_DOWNLOAD_TIMEOUT_SECONDS);
    if (!updater) return std::unexpected(updater.error());
    // Kept in updater_ so the install step uses the same updater that downloaded the package.
    updater_ = std::move(*updater);
    DownloadProgress progress(app_, version_, note);
    return app_.tasks().block_on([&]() -> shell::Result<void> {
      auto got = updater_->download(update_, [&progress](std::size_t chunk, std::optional<std::uint64_t> total) {
        progress.report_download_progress(chunk, total);
      });
      if (!got) return std::unexpected(got.error());
      // package_ holds the download until the Flow is destroyed.
      package_.emplace(std::move(*got));
      return {};
    });
  }

  // Every failure path ends here, and releasing busy lets a later flow start.
  void fail(const std::string& message) {
    desktop::log_program_line(app_, "Update auf " + version_ + ": " + message);
    set_update_status(app_, "fehler", version_, std::nullopt, message);
    release_busy(app_);
  }

  shell::App& app_;
  desktop::ServerLink& server_;
  AvailableUpdate update_;
  std::string version_;
  std::unique_ptr<AppUpdater> updater_;
  std::optional<shell::updater::Package> package_;  // its file goes when the flow ends
};

}  // namespace

// Example: received 512 of 2048 gives 51200 / 2048 = 25. Received above total caps at 100, and
// received above MAX / 100 saturates the product instead of wrapping.
std::optional<std::uint8_t> download_percentage(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t product = received > MAX / 100 ? MAX : received * 100;
  std::uint64_t percentage = product / *total;
  return static_cast<std::uint8_t>(percentage > 100 ? 100 : percentage);
}

// received_ sums chunk sizes across calls. Without a total the percentage is none, which differs
// from the starting 0, so exactly one status without percentage is written.
void DownloadProgress::report_download_progress(std::size_t chunk, std::optional<std::uint64_t> total) {
  received_ += chunk;
  auto now = download_percentage(received_, total);
  if (now == last_percentage_) return;
  last_percentage_ = now;
  set_update_status(app_, "laden", version_, now, saved_note_ + std::string(LOADING_TEXT));
}

void install_update_flow(shell::App& app, desktop::ServerLink& server, AvailableUpdate update,
                         std::optional<std::string> return_address) {
  // Declining goes to the return address, if any, without touching the busy flag.
  if (!confirmed(app, update)) {
    if (return_address) (void)desktop::navigate_main_window(app, *return_address);
    return;
  }
  // The download timeout replaces whatever the offer carried.
  update.download_timeout = UPDATE_DOWNLOAD_TIMEOUT_SECONDS;
  // The claim comes after the dialog, so two flows may both ask, but only the first to confirm
  // runs.
  if (!claim_busy(app)) return;  // another flow is installing; this offer is dropped
  Flow(app, server, std::move(update)).run();
}

bool offer_parked_update(shell::App& app, std::shared_ptr<desktop::ServerLink> server, const std::string& url) {
  PendingUpdate taken = Idle{};
  {
    auto slot = app.state<Updates>().pending.lock();
    // std::exchange empties the slot, so a parked offer is taken at most once; a poisoned lock
    // leaves taken Idle and the answer false.
    if (!slot.poisoned()) taken = std::exchange(*slot, Idle{});
  }
  auto* parked = std::get_if<Parked>(&taken);
  if (!parked || !parked->update) return false;
  // The flow blocks on dialogs and block_on, so it runs on a detached thread that owns moved-in
  // captures and a copy of url.
  shell::start_detached_thread("update install", [handle = app.handle(), server = std::move(server), url,
                                                  update = std::move(*parked->update)]() mutable {
    install_pending_update(std::move(handle), std::move(server), std::move(url), std::move(update));
  });
  return true;
}

void install_pending_update(shell::AppHandle app, std::shared_ptr<desktop::ServerLink> server, std::string url,
                            AvailableUpdate update) {
  // url becomes the return address shown when the user declines.
  install_update_flow(*app, *server, std::move(update), std::move(url));
}

}  // namespace korvella::update
