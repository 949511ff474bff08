/*
 * Sets the app up once the event loop runs. It moves folders of the old identifier, starts a
 * thread that turns SIGTERM, SIGINT or SIGHUP into an exit, installs the menu and keeps its update
 * item, starts the update checks, and registers the menu event hook. A failure of the signal
 * thread or of the menu install ends setup with that error; the update checks cannot fail it.
 */
#include "desktop/setup.hpp"

#include <signal.h>

#include <iostream>

#include "desktop/app_menu.hpp"
#include "desktop/folder_move.hpp"
#include "shell/detached_thread.hpp"
#include "shell/fatal.hpp"
#include "update/update_checks.hpp"
#include "update/update_state.hpp"

namespace korvella::desktop {
namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

shell::Result<void> start_signal_thread(shell::App& app) {
  auto delivery = shell::SignalDelivery::create();
  if (!delivery) return std::unexpected(delivery.error());
  for (int signal : TERMINATION_SIGNALS) {
    // A signal that cannot be added ends setup with its error before any thread starts.
    if (auto added = delivery->add(signal); !added) return added;
  }
  shell::start_detached_thread("signal thread", [handle = app.handle(), receiver = std::move(*delivery)] {
    exit_on_signal(handle, receiver);
  });
  return {};
}

void start_update_checks(shell::App& app) {
  // The startup check runs only when no reason blocks updates; the state is set to Checking before
  // the task is spawned. The periodic thread starts in every case.
  if (!update::update_unavailable_reason(app)) {
    {
      auto pending = app.state<update::Updates>().pending.lock();
      if (!pending.poisoned()) *pending = update::Checking{};
    }
    app.tasks().spawn([handle = app.handle()] { update::startup_update_check(handle); });
  }
  shell::start_detached_thread("periodic update check",
                               [handle = app.handle()] { update::periodic_update_check(handle); });
}

}  // namespace

shell::Result<void> setup_app(shell::App& app) {
  move_folders_of_old_identifier(app, std::cerr);
  if (auto signals = start_signal_thread(app); !signals) return signals;

  auto menu = build_app_menu(app);
  {
    // The update item is stored before the menu bar is moved into set_app_menu.
    auto item = app.state<update::Updates>().menu_item.lock();
    if (!item.poisoned()) *item = menu.update_item;
  }
  if (auto installed = app.set_app_menu(std::move(menu.bar)); !installed) return installed;

  start_update_checks(app);
  app.set_menu_event_hook(&handle_menu_event);
  return {};
}

void exit_on_signal(shell::AppHandle app, shell::SignalDelivery delivery) {
  for (;;) {
    // Pending signals are taken before each wait, so a signal that arrived before the first wait
    // still ends the app.
    if (!delivery.take_pending().empty()) {
      app->exit(0);
      return;
    }
    // A failed wait ends the program through fatal instead of leaving signals unhandled.
    if (auto waited = delivery.wait(); !waited) shell::fatal("signal thread: " + waited.error());
  }
}

}  // namespace korvella::desktop
