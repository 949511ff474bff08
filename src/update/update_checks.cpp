/*
 * Decides whether updates are offered and looks for one at start, periodically and on a menu
 * click. Every check builds a fresh updater through build_updater and asks it, logging failures as
 * program lines. The start check parks its outcome in the shared pending slot while that slot
 * still reads Checking, otherwise it announces the offer itself. The periodic loop and the menu
 * click do nothing while an install flow holds the busy flag; the loop announces offers, the menu
 * click installs them through install_update_flow.
 */
#include "update/update_checks.hpp"

#include <thread>

#include "config/settings.hpp"
#include "desktop/connection.hpp"
#include "desktop/main_window.hpp"
#include "desktop/server_log.hpp"
#include "shell/text/text.hpp"
#include "shell/updater/base64.hpp"
#include "update/update_install.hpp"
#include "update/updater_access.hpp"

namespace korvella::update {
namespace {

// The decoded pubkey must begin with exactly these bytes to count as usable.
constexpr std::string_view KEY_FILE_START = "untrusted comment:";

// The updater section's pubkey: standard Base64 of a text that starts like a
// minisign public key file.
bool has_usable_pubkey(const nlohmann::ordered_json& plugins) {
  auto section = plugins.find("updater");
  if (section == plugins.end() || !section->is_object()) return false;
  auto pubkey = section->find("pubkey");
  if (pubkey == section->end() || !pubkey->is_string()) return false;
  // Characters of C_SPACE around the value are trimmed before the strict decoding, so a trailing
  // newline does not spoil the key.
  auto text = shell::text::trim(pubkey->get_ref<const std::string&>(), shell::text::C_SPACE);
  auto decoded = shell::updater::decode_base64_strict(text);
  // The length test keeps the prefix comparison below within the decoded bytes; a failed decode
  // also means no usable key.
  if (!decoded || decoded->size() < KEY_FILE_START.size()) return false;
  return std::string_view(reinterpret_cast<const char*>(decoded->data()), KEY_FILE_START.size()) == KEY_FILE_START;
}

bool install_busy(shell::App& app) {
  auto busy = app.state<Updates>().busy.lock();
  return *busy;  // the value counts, poisoned or not
}

void log_check_failure(shell::App& app, std::string_view error) {
  desktop::log_program_line(app, "Suche nach Updates: " + std::string(error));
}

void periodic_round(shell::App& app) {
  // Each round re-reads the configuration and the connection, so later changes stop or resume
  // checks without restarting the loop.
  if (update_unavailable_reason(app)) return;
  if (install_busy(app)) return;
  auto outcome = app.tasks().block_on([&app] { return check_for_update(app); });
  if (!outcome) {
    log_check_failure(app, outcome.error());
  } else if (*outcome) {
    announce_update(app, **outcome);
  }
}

// Each call of wait is one pause; the loop ends when it returns false.
void periodic_checks(shell::App& app, const std::function<bool()>& wait) {
  while (wait()) periodic_round(app);
}

}  // namespace

std::optional<std::string> update_unavailable_reason(shell::App& app) {
  // A missing or unusable pubkey is reported before a server connection is considered.
  const std::string site(config::DOWNLOAD_SITE);
  if (!has_usable_pubkey(app.context().config.plugins))
    return "In dieser Fassung sind Updates nicht eingerichtet. Neue Versionen gibt es auf " + site + ".";
  auto connection = desktop::read_connection(app);
  // An empty server string counts as no connection.
  if (connection.server && !connection.server->empty())
    return "Korvella ist mit einem Server verbunden: Die Oberfläche kommt von dort und ist immer aktuell. "
           "Das Programm selbst gibt es bei Bedarf neu auf " + site + ".";
  return std::nullopt;
}

shell::Result<std::optional<AvailableUpdate>> check_for_update(shell::App& app) {
  // The request timeout is UPDATE_CHECK_TIMEOUT_SECONDS; an error from building the updater
  // becomes the result's error unchanged.
  auto updater = build_updater(app, UPDATE_CHECK_TIMEOUT_SECONDS);
  if (!updater) return std::unexpected(updater.error());
  return (*updater)->check();
}

void startup_update_check(shell::AppHandle app) {
  std::optional<AvailableUpdate> found;
  if (auto outcome = check_for_update(*app); !outcome) {
    log_check_failure(*app, outcome.error());
  } else {
    found = std::move(*outcome);
  }
  {
    auto slot = app->state<Updates>().pending.lock();
    // The slot reads Checking only until the server's ready hook takes it. A poisoned slot also
    // falls through to announcing. An empty parked optional makes that hook answer false.
    if (!slot.poisoned() && std::holds_alternative<Checking>(*slot)) {
      *slot = Parked{std::move(found)};
      return;
    }
  }
  // The server was ready first: its pages are shown, the offer only announced.
  if (found) announce_update(*app, *found);
}

void periodic_update_check(shell::AppHandle app) {
  // The pause always returns true, so the loop only ends with the process, and the first check
  // comes after a full interval.
  periodic_checks(*app, [] {
    std::this_thread::sleep_for(UPDATE_CHECK_INTERVAL_SECONDS);
    return true;
  });
}

void periodic_update_check_for_testing(shell::AppHandle app, const std::function<bool()>& wait) {
  periodic_checks(*app, wait);
}

void check_updates_from_menu(shell::AppHandle app, std::shared_ptr<desktop::ServerLink> server) {
  if (install_busy(*app)) return;  // the running install shows its own progress
  if (auto reason = update_unavailable_reason(*app)) {
    show_info_dialog(*app, "Updates", *reason);
    return;
  }
  auto outcome = app->tasks().block_on([&app] { return check_for_update(*app); });
  if (!outcome) {
    log_check_failure(*app, outcome.error());
    show_info_dialog(*app, "Suche nach Updates",
                     "Die Suche ist fehlgeschlagen (" + outcome.error() + "). Bitte später noch einmal versuchen.");
    return;
  }
  // No offer means the installed version is the newest.
  if (!*outcome) {
    show_info_dialog(*app, "Korvella ist aktuell",
                     "Version " + app->context().package.version.to_string() + " ist die neueste Version.");
    return;
  }
  // No return address: declining leaves the window where it is.
  install_update_flow(*app, *server, std::move(**outcome), std::nullopt);
}

void announce_update(shell::App& app, const AvailableUpdate& update) {
  desktop::log_program_line(app, "Update " + update.version + " verfügbar");
  auto item = app.state<Updates>().menu_item.lock();
  // Until a menu item is stored, or with a poisoned lock, only the log line is written; a failed
  // label change is ignored.
  if (!item.poisoned() && *item)
    (void)app.set_menu_item_text(**item, "Update auf " + update.version + " installieren …");
}

void show_info_dialog(shell::App& app, std::string_view title, std::string_view message) {
  shell::MessageDialog dialog;
  dialog.title = std::string(title);
  dialog.message = std::string(message);
  dialog.kind = shell::DialogKind::Info;
  dialog.ok_label = "OK";
  if (auto window = desktop::main_window(app)) dialog.parent = window->label;
  (void)app.message_dialog(dialog);
}

}  // namespace korvella::update
