// Listings of the local back end. A prefix names a folder (or one file) below
// the root, not a text prefix. A listing describes everything below its prefix
// or fails: an entry that cannot be read, or a link anywhere below the prefix,
// fails the whole listing and nothing behind a link is ever read. Temporary
// files of writes (".tmp-"), "._" files and ".DS_Store" are never listed.

#include <algorithm>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "platform/unicode_text.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoPartialListing = ". No partial listing was accepted.";

bool is_hidden_name(std::string_view name) {
  return name.starts_with(".tmp-") || name.starts_with("._") || name == ".DS_Store";
}

std::string reason(const EngineError& e) { return e.io() ? e.io()->to_string() : e.to_string(); }

// "{doing}: {error}. No partial listing was accepted.", keeping the failure's code.
std::unexpected<EngineError> listing_failure(const EngineError& error, const std::string& doing) {
  return fail(error.with_context(fmt::format("{}: {}{}", doing, reason(error), kNoPartialListing)));
}

EngineError link_entry(const fs::path& path) {
  return EngineError::other(fmt::format(
      "Repository entry {} is a link or reparse point. Refusing a listing that could escape the repository.",
      path.string()));
}

// Walks one folder depth first in the order the file system enumerates it and
// hands every listed file to `visit(key, size)`.
class Walk {
 public:
  using Visit = std::function<void(std::string&& key, std::uint64_t size)>;
  Walk(const fs::path& prefix_path, const Visit& visit) : prefix_path_(prefix_path), visit_(visit) {}

  Status folder(const platform::Folder& dir, const fs::path& path, const std::string& key_base) {
    Status failed;
    auto listed = dir.list([&](const platform::FolderEntry& entry) {
      failed = this->entry(dir, entry, path, key_base);
      return failed.has_value();
    });
    if (!failed) return failed;
    if (!listed) return incomplete(listed.error());
    return {};
  }

  std::unexpected<EngineError> incomplete(const EngineError& error) const {
    return listing_failure(error, "Could not completely list repository prefix " + prefix_path_.string());
  }

 private:
  Status entry(const platform::Folder& dir, const platform::FolderEntry& entry, const fs::path& path,
               const std::string& key_base) {
    const std::string& name = entry.name;
    fs::path entry_path = path / name;
    if (entry.kind == platform::EntryKind::Link) return fail(link_entry(entry_path));

    bool is_dir = entry.kind == platform::EntryKind::Folder;
    std::uint64_t size = 0;
    if (!is_dir) {  // sizes, and a kind that changed since the listing
      auto st = dir.status_of(name);
      if (!st)
        return listing_failure(
            st.error(), fmt::format("Could not inspect repository entry {} for a reparse point", entry_path.string()));
      if (st->kind == platform::EntryKind::Link) return fail(link_entry(entry_path));
      is_dir = st->kind == platform::EntryKind::Folder;
      size = st->size;
    }
    std::string key = key_base.empty() ? platform::utf8_lossy(name) : key_base + "/" + platform::utf8_lossy(name);
    if (is_dir) {
      auto child = dir.open_folder(name);
      if (!child) {
        if (child.error().is(IoKind::InvalidInput)) return fail(link_entry(entry_path));  // no longer a folder
        return incomplete(child.error());
      }
      return folder(*child, entry_path, key);
    }
    if (!is_hidden_name(name)) visit_(std::move(key), size);
    return {};
  }

  const fs::path& prefix_path_;
  const Visit& visit_;
};

}  // namespace

Result<std::vector<ListedObject>> LocalBackend::list(const std::string& prefix) const {
  std::vector<ListedObject> out;
  fs::path prefix_path = BK_TRY(prove_path_confinement(prefix));
  auto st = files().status(prefix_path);
  if (!st) {
    if (st.error().is(IoKind::NotFound)) return out;
    return listing_failure(st.error(), "Could not inspect repository prefix " + prefix_path.string());
  }
  if (st->kind == platform::EntryKind::Link)
    return fail_other(fmt::format(
        "Repository prefix {} is a link or reparse point. Refusing a listing that could escape the repository.",
        prefix_path.string()));

  // The key of the prefix path itself: its components below the root.
  std::string key_base;
  for (const auto& part : prefix_path.lexically_relative(root_)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail_other("listed path escaped backend root");
    key_base += (key_base.empty() ? "" : "/") + platform::utf8_lossy(part.string());
  }

  if (st->kind != platform::EntryKind::Folder) {
    if (!is_hidden_name(prefix_path.filename().string())) out.push_back({std::move(key_base), st->size});
    return out;
  }
  Walk::Visit visitor = [&](std::string&& key, std::uint64_t size) { out.push_back({std::move(key), size}); };
  Walk walk(prefix_path, visitor);
  auto dir = open_parent_directory(prefix_path, false);
  if (!dir) return walk.incomplete(dir.error());
  BK_TRY_VOID(walk.folder((*dir)->folder, prefix_path, key_base));
  std::sort(out.begin(), out.end(), [](const ListedObject& a, const ListedObject& b) { return a.key < b.key; });
  return out;
}

}  // namespace bk::backend
