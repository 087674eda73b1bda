// The local back end's root binding, key validation and confinement.

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "platform/safe_path.hpp"
#include "platform/unicode_text.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;

using platform::EntryKind;
using platform::LinkAtEnd;
using platform::normal_components;

// True when `p` is `base` or lies below it, compared component by component.
bool starts_with_path(const fs::path& p, const fs::path& base) {
  auto a = normal_components(p), b = normal_components(base);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// The components of `p` after those of `base` (which it must start with).
fs::path below(const fs::path& p, const fs::path& base) {
  auto a = normal_components(p);
  std::size_t skip = normal_components(base).size();
  fs::path out;
  for (std::size_t i = skip; i < a.size(); ++i) out /= a[i];
  return out;
}

bool is_missing(const IoError& error) { return error.is(IoKind::NotFound); }

// The key split at "/" and "\" into its non-empty components; none when the
// key could leave the root: a "." or ".." component, a leading separator, or a
// drive form ("C:x", ":" as the second character).
std::optional<std::vector<std::string>> key_components(std::string_view key) {
  if (!key.empty() && (key[0] == '/' || key[0] == '\\')) return std::nullopt;
  if (!key.empty()) {
    std::size_t second = platform::decode_utf8_step(key, 0).length;
    if (second < key.size() && key[second] == ':') return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view part = key.substr(start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// The nearest existing folder at or above `root`, opened without following a
// link at its last component.
Result<CreationAnchor> find_creation_anchor(platform::FileSystem& files, const fs::path& root) {
  fs::path path = root;
  platform::EntryStatus st;
  for (;;) {
    auto found = files.status(path);
    if (found) {
      st = *found;
      break;
    }
    if (!is_missing(found.error())) return fail(found.error());
    fs::path parent = path.parent_path();
    if (parent == path || parent.empty()) return fail_other("Repository path has no existing directory anchor.");
    path = parent;
  }
  if (st.kind != EntryKind::Folder)
    return fail_other(fmt::format("Repository creation anchor {} is not one real directory.", path.string()));
  auto folder = files.open_folder(path, LinkAtEnd::Refuse);
  if (!folder) return fail(folder.error());
  return CreationAnchor{path, std::make_shared<const ConfinedDir>(ConfinedDir{path, std::move(*folder)})};
}

// The identity of the root when it exists as one real folder; none when it
// does not exist.
Result<std::optional<platform::DirectoryIdentity>> capture_root_identity(platform::FileSystem& files,
                                                                         const fs::path& root) {
  auto st = files.status(root);
  if (!st) {
    if (is_missing(st.error())) return std::optional<platform::DirectoryIdentity>{};
    return fail(st.error());
  }
  if (st->kind != EntryKind::Folder)
    return fail_other(fmt::format("Repository root {} must be one real directory.", root.string()));
  auto folder = files.open_folder(root, LinkAtEnd::Refuse);
  if (!folder) return fail(io_failure("Could not bind repository root " + root.string(), folder.error()));
  return std::optional(BK_TRY(platform::bound_folder_identity(*folder)));
}

// The identity of the folder at `root`, opened by path.
Result<platform::DirectoryIdentity> open_root_identity(platform::FileSystem& files, const fs::path& root) {
  auto folder = files.open_folder(root, LinkAtEnd::Refuse);
  if (!folder)
    return fail(io_failure(fmt::format("Could not bind repository root {} for identity verification", root.string()),
                           folder.error()));
  return platform::bound_folder_identity(*folder);
}

}  // namespace

fs::path canonical_root_path(platform::FileSystem& files, const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  auto st = files.status(absolute);
  if (st) {
    if (st->kind == EntryKind::Link) return absolute;
    return files.canonical(absolute).value_or(absolute);
  }
  if (!is_missing(st.error())) return absolute;
  std::vector<fs::path> parts = normal_components(absolute);
  for (std::size_t keep = parts.size(); keep-- > 0;) {
    fs::path ancestor;
    for (std::size_t i = 0; i < keep; ++i) ancestor /= parts[i];
    if (ancestor.empty()) break;
    auto canonical = files.canonical(ancestor);
    if (!canonical) continue;
    for (std::size_t i = keep; i < parts.size(); ++i) *canonical /= parts[i];
    return *canonical;
  }
  return absolute;
}

LocalBackend::LocalBackend(context::EngineContext& context, fs::path root, bool must_exist)
    : context_(context),
      root_(canonical_root_path(context.file_system(), root)),
      anchor_(EngineError::other("")),
      must_exist_(must_exist) {
  if (auto identity = capture_root_identity(files(), root_); identity && *identity) root_identity_ = **identity;
  auto anchor = find_creation_anchor(files(), root_);
  if (anchor)
    anchor_ = std::move(*anchor);
  else
    anchor_ = std::move(anchor).error();
}

std::shared_ptr<LocalBackend> new_local_backend(context::EngineContext& context, const fs::path& root,
                                                bool must_exist) {
  return std::make_shared<LocalBackend>(context, root, must_exist);
}

Status LocalBackend::store_root_identity(const platform::DirectoryIdentity& identity,
                                         std::string_view race_text) const {
  std::lock_guard lock(identity_mutex_);
  if (!root_identity_) {
    root_identity_ = identity;
    return {};
  }
  if (*root_identity_ != identity) return fail_other(fmt::format("Repository root {} {}", root_.string(), race_text));
  return {};
}

Status LocalBackend::check_repository_root() const {
  const std::string root = root_.string();
  bool captured;
  {
    std::lock_guard lock(identity_mutex_);
    captured = root_identity_.has_value();
  }
  auto st = files().status(root_);
  if (!st) {
    if (is_missing(st.error())) {
      if (!captured && !must_exist_) return {};
      return fail_user(ErrorKind::DestinationUnavailable,
                       fmt::format("Repository root {} disappeared after this backend was opened. Refusing to "
                                   "recreate or write through a changed mount path.",
                                   root));
    }
    return fail(io_failure("Could not inspect repository root " + root, st.error()));
  }
  if (st->kind == EntryKind::Link)
    return fail_other(fmt::format(
        "Repository root {} is a link or reparse point. Refusing access outside the configured repository.", root));
  if (st->kind != EntryKind::Folder) return fail_other(fmt::format("Repository root {} is not a directory.", root));
  if (!captured) {
    auto canonical = files().canonical(root_);
    if (!canonical) return fail(io_failure("Could not resolve repository root " + root, canonical.error()));
    if (normal_components(*canonical) != normal_components(root_))
      return fail_other(fmt::format(
          "Repository root {} now resolves to {}. Refusing access through a changed link or mount path.", root,
          canonical->string()));
  }
  platform::DirectoryIdentity identity = BK_TRY(open_root_identity(files(), root_));
  if (!captured) return store_root_identity(identity, "changed while its identity was being captured.");
  std::lock_guard lock(identity_mutex_);
  if (*root_identity_ != identity)
    return fail_other(fmt::format(
        "Repository root {} was replaced by a different directory or mounted filesystem. Refusing access through "
        "the stale backend handle.",
        root));
  return {};
}

Result<fs::path> LocalBackend::validate_key_path(const std::string& key) const {
  auto parts = key_components(key);
  if (!parts)
    return fail_other(
        fmt::format("Invalid repository key {}: keys must stay relative to the repository root.", key));
  BK_TRY_VOID(check_repository_root());
  fs::path path = root_;
  for (const std::string& part : *parts) path /= part;
  return path;
}

Status LocalBackend::bind_root_identity_from_anchor() const {
  const auto& anchor = std::get<CreationAnchor>(anchor_);
  auto root_dir = open_confined_subdirectory(*anchor.dir, below(root_, anchor.path), false);
  if (!root_dir) return fail(root_dir.error());
  platform::DirectoryIdentity identity = BK_TRY(platform::bound_folder_identity(root_dir->folder));
  BK_TRY_VOID(store_root_identity(identity, "changed while its identity was being captured."));
  return check_repository_root();
}

Result<SharedDir> LocalBackend::open_parent_directory(const fs::path& folder, bool create) const {
  if (!starts_with_path(folder, root_)) return fail_other("Repository parent directory escaped the backend root.");
  if (const auto* error = std::get_if<EngineError>(&anchor_)) return fail(error->with_context(error->to_string()));
  const auto& anchor = std::get<CreationAnchor>(anchor_);
  if (!starts_with_path(folder, anchor.path))
    return fail_other("Repository directory escaped its bound creation anchor.");
  fs::path relative = below(folder, anchor.path);
  for (const auto& part : relative)
    if (!platform::is_one_normal_component(part.string()))
      return fail_other("Repository directory contains a non-normal component.");

  auto dir = open_confined_subdirectory(*anchor.dir, relative, create);
  if (!dir) return fail(dir.error());
  bool bind;
  {
    std::lock_guard lock(identity_mutex_);
    bind = create && !root_identity_;
  }
  if (bind) BK_TRY_VOID(bind_root_identity_from_anchor());
  return std::make_shared<const ConfinedDir>(std::move(*dir));
}

namespace {

struct SplitPath {
  std::optional<fs::path> parent;
  std::optional<std::string> name;
};

SplitPath split_full_path(const fs::path& full) {
  SplitPath split;
  if (full.has_relative_path()) split.parent = full.parent_path();
  if (full.has_filename()) split.name = full.filename().string();
  return split;
}

}  // namespace

Result<ResolvedObject> LocalBackend::open_parent_of(const fs::path& full_path, bool create) const {
  SplitPath split = split_full_path(full_path);
  if (!split.parent) return fail_other("repository key has no parent");
  if (!split.name) return fail_other("repository key has no file name");
  SharedDir parent = BK_TRY(open_parent_directory(*split.parent, create));
  return ResolvedObject{full_path, std::move(parent), std::move(*split.name)};
}

Result<ResolvedObject> LocalBackend::resolve_object_path(const std::string& key) const {
  return open_parent_of(BK_TRY(validate_key_path(key)), false);
}

Result<fs::path> LocalBackend::prove_path_confinement(const std::string& key) const {
  fs::path full = BK_TRY(validate_key_path(key));
  if (!starts_with_path(full, root_)) return fail_other("repository path escaped backend root");
  fs::path path = root_;
  for (const auto& part : below(full, root_)) {
    if (!platform::is_one_normal_component(part.string()))
      return fail_other("repository path contains a non-normal component");
    path /= part;
    auto st = files().status(path);
    if (!st) {
      if (is_missing(st.error())) break;
      return fail(io_failure("Could not prove repository path confinement at " + path.string(), st.error()));
    }
    if (st->kind == EntryKind::Link)
      return fail_other(fmt::format(
          "Repository path {} is a link or reparse point. Refusing access outside the repository root.",
          path.string()));
  }
  return full;
}

Result<LocalBackend::ChangeRoute> LocalBackend::route_change(const std::string& key) const {
  ChangeRoute route{BK_TRY(validate_key_path(key)), std::nullopt};
  if (!key.empty()) route.target = BK_TRY(protection_route().protected_folder_target(route.full_path));
  return route;
}

Result<std::optional<guardian::ProtectedTarget>> LocalBackend::protection_target(const std::string& key) const {
  return BK_TRY(route_change(key)).target;
}

Result<fs::path> LocalBackend::confined_path(const std::string& key) const { return prove_path_confinement(key); }

}  // namespace bk::backend
