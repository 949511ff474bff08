/*
 * Tests optional_string_arg, which reads one named argument of a page command as a text, none, or
 * the shell's argument error.
 */
#include "shell/command_args.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

using Json = nlohmann::json;

// A missing member, null args, a null member and a member of another name all give none; any
// string, even empty or with blanks around it, comes back untrimmed.
TEST(CommandArgs, AnOptionalTextIsATextOrNothing) {
  const struct {
    Json args;
    std::optional<std::string> value;
  } cases[] = {
      {Json::object(), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json{{"server", nullptr}}, std::nullopt},
      {Json{{"server", ""}}, ""},
      {Json{{"server", " https://a.example/ "}}, " https://a.example/ "},
      {Json{{"anderes", 5}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto value = optional_string_arg(c.args, "verbinden", "server");
    ASSERT_TRUE(value) << c.args.dump();
    EXPECT_EQ(*value, c.value) << c.args.dump();
  }
}

// Numbers, booleans, arrays, objects and args that are an array all fail with one message naming
// both the argument and the command.
TEST(CommandArgs, AnyOtherTypeIsTheShellsArgumentError) {
  for (const Json& args : {Json{{"server", 5}}, Json{{"server", true}}, Json{{"server", Json::array()}},
                           Json{{"server", Json::object()}}, Json::array({1})}) {
    auto value = optional_string_arg(args, "verbinden", "server");
    ASSERT_FALSE(value) << args.dump();
    EXPECT_EQ(value.error(), "invalid args `server` for command `verbinden`: expected a string or null");
  }
}

}  // namespace
}  // namespace shell
