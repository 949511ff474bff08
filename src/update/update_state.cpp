/*
 * Replaces the whole update status under its lock in one assignment, so a reader never sees fields
 * from two different writes.
 */
#include "update/update_state.hpp"

namespace korvella::update {

void set_update_status(shell::App& app, std::string_view phase, std::string version,
                       std::optional<std::uint8_t> prozent, std::string text) {
  auto status = app.state<Updates>().status.lock();
  if (status.poisoned()) return;
  *status = UpdateStatus{std::string(phase), std::move(version), prozent, std::move(text)};
}

}  // namespace korvella::update
