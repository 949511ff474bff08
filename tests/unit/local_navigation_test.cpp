/*
 * Drives LocalNavigationGate through a decision table and a call sequence. The gate is told which
 * address the program itself asked to load, then judges each navigation by its target, whether it
 * is a redirect, and the page currently committed. The rows show which navigations into the local
 * scheme are allowed: the program's own request and the start page's own non-redirect navigation.
 * Targets in other schemes go through.
 */
#include "shell/local_navigation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace shell {
namespace {

constexpr const char* START = "korvella://localhost/index.html";
constexpr const char* SERVER = "http://127.0.0.1:51810/artikel";

struct GateCase {
  const char* name;
  const char* committed;
  std::optional<std::string> asked;
  std::string target;
  bool redirect;
  bool allowed;
};

TEST(LocalNavigationGate, DecisionTable) {
  // A start-page address with an error fragment, used as the refused target in several rows.
  const std::string fehler = std::string(START) + "#fehler=Fremd";
  const std::vector<GateCase> cases = {
      {"a server's page, to another server", SERVER, std::nullopt, "https://shop.example/", false, true},
      {"a server's page, to the start page", SERVER, std::nullopt, fehler, false, false},
      {"a server's page, scheme in capitals", SERVER, std::nullopt, "KORVELLA://localhost/index.html", false, false},
      {"a server's page, to another local host", SERVER, std::nullopt, "korvella://anders/index.html", false, false},
      {"a server's page, the program's own load", SERVER, std::string(START) + "#verbindung",
       std::string(START) + "#verbindung", false, true},
      {"a server's page, not the load the program asked for", SERVER, std::string(START) + "#verbindung", fehler,
       false, false},
      {"the first load, asked for", "", std::string(START), START, false, true},
      {"the start page, its own navigation", START, std::nullopt, std::string(START) + "#update", false, true},
      {"the start page, a redirect into the local scheme", START, std::nullopt, fehler, true, false},
      {"a redirect to the address the program asked for", START, fehler, fehler, true, false},
      {"the start page, a redirect elsewhere", START, std::nullopt, SERVER, true, true},
  };
  // Each row gets a fresh gate, so a request recorded for one row cannot let another row's target
  // through.
  for (const auto& c : cases) {
    LocalNavigationGate gate;
    if (c.asked) gate.program_asked(*c.asked);
    EXPECT_EQ(gate.allows(c.target, c.redirect, c.committed), c.allowed) << c.name;
  }
}

// Only the most recent program_asked address is honoured, and the first matching allows call uses
// it up. The older request is refused, and the same target is refused when tried a second time.
TEST(LocalNavigationGate, TheProgramsRequestCountsOnceAndOnlyTheLatest) {
  const std::string verbindung = std::string(START) + "#verbindung";
  const std::string update = std::string(START) + "#update";
  LocalNavigationGate gate;
  gate.program_asked(verbindung);
  gate.program_asked(update);
  EXPECT_FALSE(gate.allows(verbindung, false, SERVER));
  EXPECT_TRUE(gate.allows(update, false, SERVER));
  EXPECT_FALSE(gate.allows(update, false, SERVER));
}

}  // namespace
}  // namespace shell
