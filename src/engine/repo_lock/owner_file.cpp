#include "engine/repo_lock/owner_file.hpp"

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/identity.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<platform::File> write_lock_owner_file(context::EngineContext& context, const fs::path& path, LockMode mode,
                                             std::string_view operation) {
  std::string json = lock_info_json(new_lock_info(context, mode, operation));
  auto file = BK_TRY(guarded_create_new_file(context, path, util::as_bytes(json)));
  if (file) (void)file.try_lock(platform::LockKind::Exclusive);
  return file;
}

Result<LockInfo> read_lock_owner_record(context::EngineContext& context, const fs::path& path) {
  auto bytes =
      BK_TRY(files::read_regular_file_bounded(path, kOwnerRecordLabel, kOwnerRecordCap, context.file_system()));
  return parse_lock_info(util::as_text(bytes));
}

bool owner_file_flock_held(context::EngineContext& context, const fs::path& path) {
  auto file = context.file_system().open_file(path, {});
  if (!file) return false;
  auto free = file->try_lock(platform::LockKind::Shared);
  return free && !*free;
}

std::optional<std::uint64_t> marker_age_seconds(context::EngineContext& context, const fs::path& path) {
  auto st = context.file_system().status(path);
  if (!st) return std::nullopt;
  std::int64_t now = unix_nanos(lock_clock(context).wall_now());
  std::int64_t written = st->modified_ns;
  if (written >= now) return 0;
  return static_cast<std::uint64_t>((now - written) / 1'000'000'000);
}

std::optional<fs::path> find_claim_owner_file(context::EngineContext& context, const fs::path& claim) {
  auto folder = context.file_system().open_folder(claim, platform::LinkAtEnd::Follow);
  if (!folder) return std::nullopt;
  std::optional<fs::path> found;
  (void)folder->list([&](const platform::FolderEntry& entry) {
    if (entry.name.starts_with("owner-") && entry.name.ends_with(".lock")) found = claim / entry.name;
    return !found;
  });
  return found;
}

EngineError conflict_from_lock_file(context::EngineContext& context, const fs::path& path) {
  auto age = marker_age_seconds(context, path);
  auto record = read_lock_owner_record(context, path);
  if (!record) return unknown_holder_conflict_error(age);
  return holder_conflict_error(context, *record, age);
}

EngineError conflict_from_claim_directory(context::EngineContext& context, const fs::path& claim) {
  if (auto owner = find_claim_owner_file(context, claim)) return conflict_from_lock_file(context, *owner);
  return unknown_holder_conflict_error(marker_age_seconds(context, claim));
}

EngineError lock_error_for_write_failure(context::EngineContext& context, const EngineError& error,
                                         const fs::path& path, std::string_view actor) {
  if (error.is_io_kind(IoKind::AlreadyExists)) return conflict_from_lock_file(context, path);
  std::string text = fmt::format("{} could not lock this backup location ({}): {}", actor, path.string(),
                                 error.io() ? error.io()->to_string() : error.to_string());
  if (error.io()) return error.io()->with_context(std::move(text));
  return IoError::custom(IoKind::Other, std::move(text));
}

}  // namespace bk::repo_lock
