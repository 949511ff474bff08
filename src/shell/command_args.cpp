/*
 * Reads one optional text argument from a command's JSON arguments; any error names both the key
 * and the command.
 */
#include "shell/command_args.hpp"

namespace shell {

std::expected<std::optional<std::string>, std::string> optional_string_arg(const nlohmann::json& args,
                                                                           std::string_view command,
                                                                           std::string_view key) {
  const auto fail = [&] {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: expected a string or null");
  };
  // A command sent without arguments has null args, which reads like a missing key; any other
  // non-object is an error.
  if (args.is_null()) return std::nullopt;
  if (!args.is_object()) return fail();
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail();
  return it->get<std::string>();
}

}  // namespace shell
