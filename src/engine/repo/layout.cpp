#include "engine/repo/layout.hpp"

#include <vector>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "platform/file_system.hpp"
#include "platform/random.hpp"
#include "platform/safe_path.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

Status create_repository_skeleton(platform::FileSystem& files, const fs::path& root) {
  for (std::string_view folder : kSkeletonFolders) {
    BK_TRY_VOID(files.create_folders(root / folder));
  }
  return {};
}

Result<fs::path> sibling_path(const fs::path& root, std::string_view suffix) {
  fs::path trimmed = root;
  while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
  if (!trimmed.has_relative_path() || !trimmed.has_parent_path())
    return fail_other(fmt::format("repo root has no parent: {}", root.string()));
  std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..")
    return fail_other(fmt::format("repo root has no name: {}", root.string()));
  return trimmed.parent_path() / (name + std::string(suffix));
}

Result<bool> repository_path_exists(platform::FileSystem& files, const fs::path& path) {
  auto found = files.status(path);
  if (found) return true;
  if (found.error().is(IoKind::NotFound) || found.error().is(IoKind::NotADirectory)) return false;
  return fail(found.error());
}

Result<std::string> new_random_id_hex() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto r = platform::fill_random(bytes); !r) return fail_other(fmt::format("rng: {}", r.error().to_string()));
  return to_hex(bytes);
}

std::string local_destination_key(const fs::path& folder) {
  std::string text = folder.string();
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return "local:" + text;
}

fs::path product_folder(const fs::path& root) { return root / kProductFolderName; }

fs::path suffixed_container_path(const fs::path& root, std::string_view computer) {
  return product_folder(root) / (std::string(computer) + std::string(kContainerSuffix));
}

fs::path plain_container_path(const fs::path& root, std::string_view computer) {
  return product_folder(root) / std::string(computer);
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  return platform::normal_components(a) == platform::normal_components(b);
}

}  // namespace bk::repo
