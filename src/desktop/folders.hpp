#pragma once
// The data folder and the log folder; KORVELLA_DATA_DIR moves both.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace korvella::desktop {

inline constexpr std::string_view DATA_DIR_VARIABLE = "KORVELLA_DATA_DIR";
inline constexpr std::string_view LOG_SUBFOLDER = "protokoll";

// The raw value of KORVELLA_DATA_DIR, read afresh; none when it is not set
// (an empty value counts as set).
[[nodiscard]] std::optional<std::string> data_dir_override();

[[nodiscard]] shell::Result<std::filesystem::path> data_folder(shell::App& app);
[[nodiscard]] shell::Result<std::filesystem::path> log_folder(shell::App& app);

}  // namespace korvella::desktop
