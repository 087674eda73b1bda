#include "engine/backend/local_confined.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "engine/hash/file_hash.hpp"
#include "platform/process_id.hpp"
#include "platform/safe_path.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::IoResult;
using platform::IoStatus;

constexpr std::int32_t kSharingViolation = 32;
constexpr std::int32_t kLockViolation = 33;
constexpr int kInUseAttempts = 48;
constexpr std::size_t kCompareStep = 1 << 20;
constexpr std::size_t kFingerprintStep = 1 << 20;

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temporary_counter{0};
std::atomic<std::uint64_t> g_create_counter{0};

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

}  // namespace

IoResult<File> create_confined_file(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  return dir.folder.open_file(name, {platform::FileAccess::Write, platform::FileDisposition::CreateNew});
}

IoResult<File> open_confined_file(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  return dir.folder.open_file(name, {platform::FileAccess::Read, platform::FileDisposition::Open});
}

IoStatus delete_confined_child(const ConfinedDir& dir, std::string_view name) {
  if (!platform::is_one_normal_component(name)) return not_one_normal_component();
  return retry_while_in_use([&] { return dir.folder.remove(name); });
}

IoStatus rename_confined_child(const ConfinedDir& from, std::string_view from_name, const ConfinedDir& to,
                               std::string_view to_name, bool replace) {
  if (!platform::is_one_normal_component(from_name) || !platform::is_one_normal_component(to_name))
    return not_one_normal_component();
  auto mode = replace ? platform::RenameMode::Replace : platform::RenameMode::NoReplace;
  return retry_while_in_use([&] { return from.folder.rename(from_name, to.folder, to_name, mode); });
}

IoResult<ConfinedDir> open_confined_subdirectory(const ConfinedDir& base, const fs::path& relative, bool create) {
  // Created folders take the permissions they inherit; none of their own.
  platform::Folder folder = BK_TRY(base.folder.open_below(relative, {.create = create}));
  fs::path path = base.path;
  for (const auto& part : platform::normal_components(relative)) path /= part;
  return ConfinedDir{std::move(path), std::move(folder)};
}

IoResult<ObjectIdentity> fingerprint_file(const File& file) {
  file.advise_sequential();
  FileDigest digest = BK_TRY(blake3_of_file(file, kFingerprintStep));
  return ObjectIdentity{digest.hash, digest.len};
}

FolderFlushOutcome sync_file_keeping_handle(const fs::path& path, const platform::Folder& folder) {
  IoResult<platform::Folder> duplicate = folder.duplicate();
  IoStatus flushed = folder.flush();
  if (flushed) return std::nullopt;
  FolderFlushFailure failure{std::nullopt, path, flushed.error()};
  if (duplicate) failure.duplicate = std::move(*duplicate);
  return failure;
}

IoStatus reconcile_directory_sync(const FolderFlushOutcome& outcome) {
  if (!outcome) return {};
  std::string second;
  if (outcome->duplicate) {
    IoStatus retried = outcome->duplicate->flush();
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

  IoResult<File> file = open_confined_file(parent, name);
  if (!file)
    return fail(io_failure(fmt::format("repository object was committed at {}, but durability reconciliation and "
                                       "authoritative readback failed",
                                       path),
                           file.error()));
  auto status = file->status();
  if (!status || status->kind != platform::EntryKind::File || status->size != bytes.size())
    return fail_other(fmt::format(
        "repository object authoritative readback at {} is not one regular non-reparse file of the expected size",
        path));

  // Compare at most length + 1 bytes, one step at a time.
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(kCompareStep, bytes.size() + 1));
  std::size_t compared = 0;
  bool same = true;
  for (;;) {
    auto n = platform::read_up_to(*file, std::span(buffer).first(std::min(buffer.size(), bytes.size() + 1 - compared)));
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
  File file;
  for (;;) {
    temporary = next_create_temporary_name();
    IoResult<File> created = create_confined_file(parent, temporary);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (!created.error().is(IoKind::AlreadyExists)) return fail(created.error());
  }
  IoStatus written = file.write_all(bytes);
  if (written) written = file.flush();
  file.close();
  if (!written) {
    (void)delete_confined_child(parent, temporary);
    return fail(written.error());
  }

  IoStatus renamed = rename_confined_child(parent, temporary, parent, name, false);
  if (!renamed) {
    (void)delete_confined_child(parent, temporary);
    if (!renamed.error().is(IoKind::AlreadyExists)) return fail(renamed.error());
    BK_TRY_VOID(parent.folder.flush());
    return false;
  }
  FolderFlushOutcome flushed = sync_file_keeping_handle(full_path, parent.folder);
  BK_TRY_VOID(reconcile_byte_commit(flushed, parent, name, full_path, bytes));
  return true;
}

}  // namespace bk::backend
