/*
 * Parses a page's JSON call, checks the per-run key and the local origin, consults the permission
 * table and routes the call to the application's handler or to a platform command, answering
 * through the caller's Answer. answer_page_call wraps that Answer in a shared OnceAnswer, so extra
 * answers are dropped and a call whose handler drops the reply unanswered still receives a
 * rejection. reply_envelope turns the result into the text the page script reads.
 */
#include "shell/page_call.hpp"

#include <sodium.h>

#include <memory>

#include "shell/local_scheme.hpp"
#include "shell/url/url.hpp"

namespace shell {
namespace {

using Json = nlohmann::json;

// sodium_memcmp takes the same time wherever the bytes differ; an empty expected key never
// matches, so a run without a key accepts no call.
bool same_key(std::string_view expected, std::string_view given) {
  return !expected.empty() && expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

CommandReply rejection(std::string text) { return std::unexpected(nlohmann::ordered_json(std::move(text))); }

// Lets through only the first answer; answers once itself if none came.
class OnceAnswer {
 public:
  OnceAnswer(Answer answer, std::string cmd) : answer_(std::move(answer)), cmd_(std::move(cmd)) {}
  OnceAnswer(const OnceAnswer&) = delete;
  OnceAnswer& operator=(const OnceAnswer&) = delete;
  ~OnceAnswer() {
    // Fires when the last copy of the reply is destroyed with no answer sent, e.g. a platform
    // command that kept the Answer and then dropped it.
    if (answer_) answer_(rejection("command " + cmd_ + " ended without an answer"));
  }
  void operator()(CommandReply reply) {
    // std::exchange empties answer_ before calling it, so any later call and the destructor find
    // nothing to send.
    if (auto answer = std::exchange(answer_, nullptr)) answer(std::move(reply));
  }

 private:
  Answer answer_;
  std::string cmd_;
};

void run_own(const OwnCommands& own, const PageCall& call, const Answer& answer) {
  // A missing handler and a handler returning nullopt are both reported as not found.
  auto reply = own ? own(call.cmd, call.args) : std::nullopt;
  answer(reply ? std::move(*reply) : rejection(command_not_found_text(call.cmd)));
}

void run_platform(const PlatformCommands& platform, const PageCall& call, const Answer& answer) {
  const auto bar = call.cmd.find('|');
  // The name must have the form "group|command"; "window|title" splits at the first bar into
  // "window" and "title".
  if (!platform || bar == std::string::npos) return answer(rejection(command_not_found_text(call.cmd)));
  platform(std::string_view(call.cmd).substr(0, bar), std::string_view(call.cmd).substr(bar + 1), call.args, answer);
}

}  // namespace

std::expected<PageCall, std::string> parse_page_call(std::string_view message) {
  // Parsed without exceptions: malformed text gives a discarded value instead of throwing.
  Json value = Json::parse(message, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid page call: not JSON"));
  if (!value.is_object()) return std::unexpected(std::string("invalid page call: not an object"));
  const auto key = value.find("key");
  const auto cmd = value.find("cmd");
  if (key == value.end() || !key->is_string()) return std::unexpected(std::string("invalid page call: no key"));
  // An empty command name counts as missing.
  if (cmd == value.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected(std::string("invalid page call: no command name"));
  PageCall call{key->get<std::string>(), cmd->get<std::string>(), Json::object()};
  // Missing or null args become an empty object, so handlers always receive an object.
  if (const auto args = value.find("args"); args != value.end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected("invalid args for command `" + call.cmd + "`: expected an object");
    call.args = std::move(*args);
  }
  return call;
}

bool is_local_address(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->scheme() == LOCAL_SCHEME && parsed->hostname() == LOCAL_HOST && parsed->port().empty() &&
         parsed->username().empty() && parsed->password().empty();
}

std::string command_not_found_text(std::string_view cmd) { return "command " + std::string(cmd) + " not found"; }

std::string command_not_allowed_text(std::string_view cmd) { return "command " + std::string(cmd) + " not allowed"; }

void answer_page_call(const CallContext& context, std::string_view message, const OwnCommands& own,
                      const PlatformCommands& platform, const Answer& answer) {
  auto call = parse_page_call(message);
  if (!call) return answer(rejection(call.error()));
  auto once = std::make_shared<OnceAnswer>(answer, call->cmd);
  // Handlers get this copyable lambda; all copies share the one OnceAnswer, which lives until the
  // last copy goes.
  const Answer reply = [once](CommandReply r) { (*once)(std::move(r)); };
  // Without the key or off the local origin the caller learns nothing more
  // than that the command is not allowed.
  if (!same_key(context.run_key, call->key) || !context.origin.local)
    return reply(rejection(command_not_allowed_text(call->cmd)));
  try {
    switch (check_call(context.table, call->cmd, context.origin)) {
      case Verdict::OwnCommand: return run_own(own, *call, reply);
      case Verdict::Dispatch: return run_platform(platform, *call, reply);
      case Verdict::Refuse: return reply(rejection(command_not_allowed_text(call->cmd)));
    }
  } catch (const std::exception& error) {
    return reply(rejection("command " + call->cmd + " failed: " + error.what()));
  }
  // Reached only for a Verdict outside the three handled cases.
  reply(rejection(command_not_allowed_text(call->cmd)));
}

std::string reply_envelope(const CommandReply& reply) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  if (reply) envelope["ok"] = *reply;
  else envelope["err"] = reply.error();
  // Invalid UTF-8 in strings is replaced instead of throwing; -1 means no indentation.
  return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace shell
