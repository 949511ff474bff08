#pragma once
#include <optional>
#include <string>

namespace shell {

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
  std::string ok_label = "OK";
  // With a cancel label the dialog has two buttons; the answer is true only
  // for the ok (confirming) button.
  std::optional<std::string> cancel_label;
  // Label of the parent window, when it exists.
  std::optional<std::string> parent;
};

}  // namespace shell
