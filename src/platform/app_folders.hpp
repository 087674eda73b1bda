#pragma once
// The per-user application data folders: the roaming one ($XDG_CONFIG_HOME or
// ~/.config) and the local one ($XDG_DATA_HOME or ~/.local/share). A variable
// that is empty or holds a relative path is ignored, as the XDG rules say.
// Nothing is created.

#include <filesystem>
#include <optional>

namespace bk::platform {

std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace bk::platform
