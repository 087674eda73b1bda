#include "engine/repo_lock/owner_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/holder_text.hpp"
#include "engine/repo_lock/identity.hpp"
#include "platform/file_lock.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<platform::UniqueFd> write_lock_owner_file(context::EngineContext& context, const fs::path& path, LockMode mode,
                                                 std::string_view operation) {
  std::string json = lock_info_json(new_lock_info(context, mode, operation));
  auto fd = BK_TRY(guarded_create_new_file(context, path, util::as_bytes(json)));
  if (fd) (void)platform::try_lock_file_exclusive(fd.get());
  return fd;
}

Result<LockInfo> read_lock_owner_record(const fs::path& path) {
  auto bytes = BK_TRY(files::read_regular_file_bounded(path, kOwnerRecordLabel, kOwnerRecordCap));
  return parse_lock_info(util::as_text(bytes));
}

bool owner_file_flock_held(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto free = platform::try_lock_file_shared(fd.get());
  return free && !*free;
}

std::optional<std::uint64_t> marker_age_seconds(context::EngineContext& context, const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  std::int64_t now = unix_nanos(lock_clock(context).wall_now());
  std::int64_t written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (written >= now) return 0;
  return static_cast<std::uint64_t>((now - written) / 1'000'000'000);
}

std::optional<fs::path> find_claim_owner_file(const fs::path& claim) {
  DIR* dir = ::opendir(claim.c_str());
  if (!dir) return std::nullopt;
  std::optional<fs::path> found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with("owner-") && name.ends_with(".lock")) {
      found = claim / std::string(name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

EngineError conflict_from_lock_file(context::EngineContext& context, const fs::path& path) {
  auto age = marker_age_seconds(context, path);
  auto record = read_lock_owner_record(path);
  if (!record) return unknown_holder_conflict_error(age);
  return holder_conflict_error(context, *record, age);
}

EngineError conflict_from_claim_directory(context::EngineContext& context, const fs::path& claim) {
  if (auto owner = find_claim_owner_file(claim)) return conflict_from_lock_file(context, *owner);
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
