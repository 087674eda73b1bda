#pragma once
// The per-user application data folders: the roaming one ($XDG_CONFIG_HOME or
// ~/.config) and the local one ($XDG_DATA_HOME or ~/.local/share). A variable
// that is empty or holds a relative path is ignored, as the XDG rules say.
// Finding them creates nothing.

#include <filesystem>
#include <optional>

#include "platform/io_result.hpp"

namespace bk::platform {

std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> local_app_data_folder();

// Creates the folder `dir` and its missing parents, each new one private to
// the user; an entry that is already there is passed over whatever it is.
IoStatus create_private_folders(const std::filesystem::path& dir);

}  // namespace bk::platform
