#include "engine/repo/containers.hpp"

#include <algorithm>

#include "engine/repo/config.hpp"
#include "engine/repo/layout.hpp"
#include "platform/file_system.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

// The final name of a path, ignoring a trailing separator.
std::optional<std::string> final_name(const fs::path& path) {
  fs::path p = path;
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  if (!p.has_filename()) return std::nullopt;
  return p.filename().string();
}

fs::path without_trailing_separator(const fs::path& path) {
  fs::path p = path;
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The marker ends the name, or is followed by "-<digits>-<digits>" and nothing else.
bool broken_copy_tail(std::string_view tail) {
  if (tail.empty()) return true;
  if (tail.front() != '-') return false;
  tail.remove_prefix(1);
  std::size_t dash = tail.find('-');
  if (dash == std::string_view::npos) return false;
  return is_ascii_digits(tail.substr(0, dash)) && is_ascii_digits(tail.substr(dash + 1));
}

bool is_broken_copy_name(std::string_view name) {
  for (std::string_view marker : kBrokenCopyMarkers) {
    std::size_t at = name.find(marker);
    if (at != std::string_view::npos && broken_copy_tail(name.substr(at + marker.size()))) return true;
  }
  return false;
}

using platform::is_regular_file_no_follow;

}  // namespace

bool is_staging_folder_name(const fs::path& path) {
  auto name = final_name(path);
  if (!name || !platform::is_valid_utf8(*name)) return false;
  return std::any_of(kStagingSuffixes.begin(), kStagingSuffixes.end(),
                     [&](std::string_view s) { return name->ends_with(s); });
}

std::optional<fs::path> original_of_archived_folder(const fs::path& path) {
  auto name = final_name(path);
  if (!name || !platform::is_valid_utf8(*name)) return std::nullopt;
  std::size_t cut = 0;
  if (name->size() > 18 && name->ends_with(kPlaintextArchivedSuffix))
    cut = kPlaintextArchivedSuffix.size();
  else if (name->size() >= 12 && std::any_of(kFormatArchivedSuffixes.begin(), kFormatArchivedSuffixes.end(),
                                             [&](std::string_view s) { return name->ends_with(s); }))
    cut = 12;
  else
    return std::nullopt;
  return without_trailing_separator(path).parent_path() / name->substr(0, name->size() - cut);
}

bool is_migration_leftover_folder(context::EngineContext& context, const fs::path& path) {
  auto name = final_name(path);
  if (!name || !platform::is_valid_utf8(*name)) return false;
  if (is_staging_folder_name(path) || is_broken_copy_name(*name)) return true;
  auto original = original_of_archived_folder(path);
  return original && read_repo_config_file(context, *original / kConfigFileName).has_value();
}

bool is_computer_container(context::EngineContext& context, const fs::path& folder) {
  if (!is_regular_file_no_follow(folder / kConfigFileName, context.file_system())) return false;
  if (is_migration_leftover_folder(context, folder)) return false;
  auto name = final_name(folder);
  return name && !platform::utf8_lossy(*name).starts_with(".");
}

Result<std::vector<ContainerEntry>> list_computer_containers(context::EngineContext& context, const fs::path& folder) {
  std::vector<ContainerEntry> out;
  platform::Folder opened = BK_TRY(context.file_system().open_folder(folder, platform::LinkAtEnd::Follow));
  BK_TRY_VOID(opened.list([&](const platform::FolderEntry& listed) {
    fs::path entry = folder / listed.name;
    std::string name = platform::utf8_lossy(listed.name);
    if (name.empty() || name.starts_with(".") || is_migration_leftover_folder(context, entry)) return true;
    if (!is_regular_file_no_follow(entry / kConfigFileName, context.file_system())) return true;
    std::string computer = name.ends_with(kContainerSuffix) ? name.substr(0, name.size() - kContainerSuffix.size())
                                                             : name;
    out.push_back({std::move(computer), entry});
    return true;
  }));
  std::stable_sort(out.begin(), out.end(), [](const ContainerEntry& a, const ContainerEntry& b) {
    if (a.computer != b.computer) return a.computer < b.computer;
    return std::lexicographical_compare(a.folder.begin(), a.folder.end(), b.folder.begin(), b.folder.end());
  });
  return out;
}

std::optional<std::string> container_computer_name(const fs::path& root, const fs::path& repository) {
  fs::path repo = without_trailing_separator(repository);
  if (!repo.has_parent_path() || !repo.has_filename()) return std::nullopt;
  if (!same_path_components(repo.parent_path(), product_folder(root))) return std::nullopt;
  std::string name = repo.filename().string();
  if (!platform::is_valid_utf8(name)) return std::nullopt;
  if (name.ends_with(kContainerSuffix)) name.resize(name.size() - kContainerSuffix.size());
  return name;
}

}  // namespace bk::repo
