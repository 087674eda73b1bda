#include "engine/backend/local_confined.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "engine/hash/file_hash.hpp"
#include "platform/durable_io.hpp"
#include "platform/file_reads.hpp"
#include "platform/process_id.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;
using platform::IoResult;
using platform::IoStatus;
using platform::UniqueFd;

constexpr std::int32_t kSharingViolation = 32;
constexpr std::int32_t kLockViolation = 33;
constexpr int kInUseAttempts = 48;
constexpr std::size_t kCompareStep = 1 << 20;
constexpr std::size_t kFingerprintStep = 1 << 20;

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temporary_counter{0};
std::atomic<std::uint64_t> g_create_counter{0};

std::atomic<bool> g_has_flush_hook{false};
std::mutex g_flush_hook_mutex;
std::function<IoStatus(int)> g_flush_hook;

std::unexpected<IoError> not_one_normal_component() {
  return platform::fail_invalid_input(std::string(kNotOneNormalComponent));
}

bool in_use(const IoError& e) {
  auto code = e.raw_os_error();
  return code && (*code == kSharingViolation || *code == kLockViolation);
}

// Runs `attempt` until it succeeds or fails for another reason than the entry
// being in use: at most 48 attempts, waiting 5 ms before the second and
// doubling the wait up to 250 ms.
template <class Attempt>
IoStatus retry_while_in_use(Attempt&& attempt) {
  auto wait = std::chrono::milliseconds(5);
  for (int n = 1;; ++n) {
    IoStatus r = attempt();
    if (r || !in_use(r.error()) || n == kInUseAttempts) return r;
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(250));
  }
}

IoStatus errno_status(int rc) {
  if (rc == 0) return {};
  return platform::fail_errno(errno);
}

}  // namespace

IoResult<UniqueFd> create_confined_file(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  return platform::open_path_component(dir.fd.get(), name, platform::ComponentUse::OpenFile,
                                       {platform::FileAccess::Write, platform::FileDisposition::CreateNew});
}

IoResult<UniqueFd> open_confined_file(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  return platform::open_path_component(dir.fd.get(), name, platform::ComponentUse::OpenFile,
                                       {platform::FileAccess::Read, platform::FileDisposition::Open});
}

IoStatus delete_confined_child(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  std::string n(name);
  return retry_while_in_use([&] { return errno_status(::unlinkat(dir.fd.get(), n.c_str(), 0)); });
}

IoStatus rename_confined_child(const ConfinedDir& from, std::string_view from_name, const ConfinedDir& to,
                               std::string_view to_name, bool replace) {
  if (!platform::is_one_normal_component(from_name) || !platform::is_one_normal_component(to_name))
    return not_one_normal_component();
  std::string f(from_name), t(to_name);
  return retry_while_in_use([&]() -> IoStatus {
    if (!replace) return platform::rename_no_replace_at(from.fd.get(), f, to.fd.get(), t);
    return errno_status(::renameat(from.fd.get(), f.c_str(), to.fd.get(), t.c_str()));
  });
}

IoResult<ConfinedDir> open_confined_subdirectory(const ConfinedDir& base, const fs::path& relative, bool create) {
  // Created folders take the permissions they inherit; none of their own.
  UniqueFd fd = BK_TRY(platform::open_confined_path(base.fd.get(), relative, create, 0));
  fs::path path = base.path;
  for (const auto& part : platform::normal_components(relative)) path /= part;
  return ConfinedDir{std::move(path), std::move(fd)};
}

IoResult<ObjectIdentity> fingerprint_file(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  FileDigest digest = BK_TRY(blake3_of_file(fd, kFingerprintStep));
  return ObjectIdentity{digest.hash, digest.len};
}

IoStatus sync_file_handle(int fd) { return platform::sync_file_ignoring_unsupported(fd); }

IoStatus sync_folder(int folder_fd) {
  if (g_has_flush_hook.load(std::memory_order_acquire)) {
    std::function<IoStatus(int)> hook;
    {
      std::lock_guard lock(g_flush_hook_mutex);
      hook = g_flush_hook;
    }
    if (hook) BK_TRY_VOID(hook(folder_fd));
  }
  return platform::sync_file_ignoring_unsupported(folder_fd);
}

void set_folder_flush_hook(std::function<IoStatus(int)> hook) {
  std::lock_guard lock(g_flush_hook_mutex);
  g_has_flush_hook.store(static_cast<bool>(hook), std::memory_order_release);
  g_flush_hook = std::move(hook);
}

FolderFlushOutcome sync_file_keeping_handle(const fs::path& path, int folder_fd) {
  IoResult<UniqueFd> duplicate = platform::duplicate_fd(folder_fd);
  IoStatus flushed = sync_folder(folder_fd);
  if (flushed) return std::nullopt;
  FolderFlushFailure failure{std::nullopt, path, flushed.error()};
  if (duplicate) failure.duplicate = std::move(*duplicate);
  return failure;
}

IoStatus reconcile_directory_sync(const FolderFlushOutcome& outcome) {
  if (!outcome) return {};
  std::string second;
  if (outcome->duplicate) {
    IoStatus retried = sync_folder(outcome->duplicate->get());
    if (retried) return {};
    second = retried.error().to_string();
  } else {
    second = "the bound parent-directory handle could not be cloned for reconciliation";
  }
  return std::unexpected(outcome->error.with_context(
      fmt::format("artifact was committed at {}, but parent-directory durability is uncertain after sync failed ({}) "
                  "and its reconciliation retry failed ({})",
                  outcome->path.string(), outcome->error.to_string(), second)));
}

Status reconcile_byte_commit(const FolderFlushOutcome& outcome, const ConfinedDir& parent, std::string_view name,
                             const fs::path& full_path, ByteView bytes) {
  IoStatus retried = reconcile_directory_sync(outcome);
  if (retried) return {};
  const std::string path = full_path.string();

  IoResult<UniqueFd> file = open_confined_file(parent, name);
  if (!file)
    return fail(io_failure(fmt::format("repository object was committed at {}, but durability reconciliation and "
                                       "authoritative readback failed",
                                       path),
                           file.error()));
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size())
    return fail_other(fmt::format(
        "repository object authoritative readback at {} is not one regular non-reparse file of the expected size",
        path));

  // Compare at most length + 1 bytes, one step at a time.
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(kCompareStep, bytes.size() + 1));
  std::size_t compared = 0;
  bool same = true;
  for (;;) {
    auto n = platform::read_up_to(file->get(), buffer.data(), std::min(buffer.size(), bytes.size() + 1 - compared));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    std::size_t got = *n;
    if (compared + got > bytes.size() || std::memcmp(buffer.data(), bytes.data() + compared, got) != 0) {
      same = false;
      break;
    }
    compared += got;
    if (compared == bytes.size() + 1) break;
  }
  if (same && compared == bytes.size())
    return fail(io_failure(fmt::format("repository object was committed at {} and the exact requested bytes are "
                                       "present, but parent-directory durability remains uncertain",
                                       path),
                           retried.error()));
  return fail_other(fmt::format(
      "repository object commit at {} could not be reconciled and its authoritative bytes no longer match", path));
}

std::string next_temporary_name() {
  return fmt::format(".tmp-{}-{}", platform::current_process_id(), g_temporary_counter++);
}

std::string next_create_temporary_name() {
  return fmt::format(".tmp-create-{}-{}", platform::current_process_id(), g_create_counter++);
}

Result<bool> publish_new_file(const ConfinedDir& parent, std::string_view name, const fs::path& full_path,
                              ByteView bytes) {
  std::string temporary;
  UniqueFd file;
  for (;;) {
    temporary = next_create_temporary_name();
    IoResult<UniqueFd> created = create_confined_file(parent, temporary);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (!created.error().is(IoKind::AlreadyExists)) return fail(created.error());
  }
  IoStatus written = platform::write_all(file.get(), bytes);
  if (written) written = sync_file_handle(file.get());
  file.reset();
  if (!written) {
    (void)delete_confined_child(parent, temporary);
    return fail(written.error());
  }

  IoStatus renamed = rename_confined_child(parent, temporary, parent, name, false);
  if (!renamed) {
    (void)delete_confined_child(parent, temporary);
    if (!renamed.error().is(IoKind::AlreadyExists)) return fail(renamed.error());
    BK_TRY_VOID(sync_folder(parent.fd.get()));
    return false;
  }
  FolderFlushOutcome flushed = sync_file_keeping_handle(full_path, parent.fd.get());
  BK_TRY_VOID(reconcile_byte_commit(flushed, parent, name, full_path, bytes));
  return true;
}

}  // namespace bk::backend
