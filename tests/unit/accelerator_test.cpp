/*
 * Checks parse_accelerator against two tables: texts it must read into five modifier flags and a
 * key, and texts it must refuse with an exact error message.
 */
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

// The rows show that modifier names match case-insensitively ("commandorcontrol"), that CmdOrCtrl
// sets primary while Cmd sets super and Option sets alt, and that the key comes back in one fixed
// spelling ("pagedown" reads as "PageDown").
TEST(Accelerator, ReadsModifiersAndKey) {
  const struct {
    const char* text;
    bool primary, control, shift, alt, super;
    const char* key;
  } cases[] = {
      {"CmdOrCtrl+R", true, false, false, false, false, "r"},
      {"commandorcontrol+shift+z", true, false, true, false, false, "z"},
      {"Ctrl+Alt+Delete", false, true, false, true, false, "Delete"},
      {"Super+F12", false, false, false, false, true, "F12"},
      {"Cmd+Option+1", false, false, false, true, true, "1"},
      {"Control+Plus", false, true, false, false, false, "Plus"},
      {"F5", false, false, false, false, false, "F5"},
      {"Shift+pagedown", false, false, true, false, false, "PageDown"},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    // ASSERT ends the test at the first row that fails to parse, because the field checks below
    // dereference acc, which is invalid on an error.
    ASSERT_TRUE(acc) << c.text << ": " << acc.error();
    EXPECT_EQ(acc->primary, c.primary) << c.text;
    EXPECT_EQ(acc->control, c.control) << c.text;
    EXPECT_EQ(acc->shift, c.shift) << c.text;
    EXPECT_EQ(acc->alt, c.alt) << c.text;
    EXPECT_EQ(acc->super, c.super) << c.text;
    EXPECT_EQ(acc->key, c.key) << c.text;
  }
}

// Each error quotes the whole input and then the reason: an empty last part gives "no key", an
// empty inner part ("++") gives "empty part", and F0 and F25 are refused as unknown keys while F5
// and F12 are read.
TEST(Accelerator, RefusesWhatItCannotRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"CmdOrCtrl+", "invalid accelerator `CmdOrCtrl+`: no key"},
      {"CmdOrCtrl++", "invalid accelerator `CmdOrCtrl++`: empty part"},
      {"Hyper+R", "invalid accelerator `Hyper+R`: unknown modifier `Hyper`"},
      {"CmdOrCtrl+RR", "invalid accelerator `CmdOrCtrl+RR`: unknown key `RR`"},
      {"F0", "invalid accelerator `F0`: unknown key `F0`"},
      {"F25", "invalid accelerator `F25`: unknown key `F25`"},
      {"Ctrl+ä", "invalid accelerator `Ctrl+ä`: unknown key `ä`"},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    ASSERT_FALSE(acc) << c.text;
    EXPECT_EQ(acc.error(), c.error);
  }
}

}  // namespace
}  // namespace shell
