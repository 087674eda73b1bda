// Writes of the local back end: a temporary file in the object's own folder,
// flushed, renamed over the final name, then the folder flushed. A failure
// before the rename deletes the temporary file and leaves the old object; a
// folder flush that fails after the rename is retried once and then reported
// with what a read-back shows. Keys in the folder guarded by tamper protection
// are handed to the protection service instead.

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "platform/durable_io.hpp"

namespace bk::backend {
namespace {

using platform::IoResult;
using platform::IoStatus;
using platform::UniqueFd;

constexpr std::size_t kStreamPiece = 1 << 20;
constexpr std::size_t kDrainPiece = 8192;

// A reader over bytes in memory, for handing whole buffers to the service.
class ViewSource final : public record::ByteSource {
 public:
  explicit ViewSource(ByteView bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min(capacity, bytes_.size());
    std::copy_n(bytes_.data(), n, reinterpret_cast<std::uint8_t*>(buffer));
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  ByteView bytes_;
};

// Passes a reader on and fingerprints every byte taken from it.
class FingerprintingSource final : public record::ByteSource {
 public:
  explicit FingerprintingSource(record::ByteSource& inner) : inner_(inner) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = BK_TRY(inner_.read(buffer, capacity));
    hasher_.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer), n));
    len_ += n;
    return n;
  }
  ObjectIdentity identity() const { return {hasher_.finalize(), len_}; }

 private:
  record::ByteSource& inner_;
  Blake3 hasher_;
  std::uint64_t len_ = 0;
};

// A new temporary file in the folder, named with the next free counter value.
IoResult<std::pair<std::string, UniqueFd>> create_temporary(const ConfinedDir& dir) {
  for (;;) {
    std::string name = next_temporary_name();
    auto file = create_confined_file(dir, name);
    if (file) return std::pair{std::move(name), std::move(*file)};
    if (!file.error().is(IoKind::AlreadyExists)) return std::unexpected(file.error());
  }
}

// Fills a new temporary file through `fill`, flushes it and renames it over
// the object's name. Every failure on the way deletes the temporary file.
template <class Fill>
Status commit_temporary(const ResolvedObject& target, Fill&& fill) {
  const ConfinedDir& dir = *target.parent;
  auto [temporary, file] = BK_TRY(create_temporary(dir));
  Status filled = fill(file.get());
  if (filled) {
    auto synced = sync_file_handle(file.get());
    if (!synced) filled = fail(synced.error());
  }
  file.reset();
  if (filled) {
    auto renamed = rename_confined_child(dir, temporary, dir, target.name, true);
    if (renamed) return {};
    filled = fail(renamed.error());
  }
  (void)delete_confined_child(dir, temporary);
  return filled;
}

// After a streamed commit whose folder flush failed: what the file now holds.
Status reconcile_streamed_commit(const FolderFlushOutcome& outcome, const ResolvedObject& target,
                                 const ObjectIdentity& identity) {
  IoStatus retried = reconcile_directory_sync(outcome);
  if (retried) return {};
  const std::string path = target.full_path.string();
  auto file = open_confined_file(*target.parent, target.name);
  if (!file) return fail(file.error());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return fail(platform::last_os_error());
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != identity.len)
    return fail_other(fmt::format(
        "repository object authoritative readback at {} is not one regular non-reparse file of the expected size",
        path));
  ObjectIdentity found = BK_TRY(fingerprint_file(file->get()));
  if (found == identity)
    return fail(io_failure(fmt::format("streamed repository object was committed at {} and its exact fingerprint is "
                                       "present, but parent-directory durability remains uncertain",
                                       path),
                           retried.error()));
  return fail_other(fmt::format(
      "streamed repository object commit at {} could not be reconciled and its authoritative fingerprint no longer "
      "matches",
      path));
}

}  // namespace

EngineError map_guardian_error(const IoError& error) {
  if (error.raw_os_error()) return EngineError(error);
  return EngineError(error).with_context(error.description());
}

Status LocalBackend::write_protected(const std::string& key, const guardian::ProtectedTarget& target,
                                     ByteView bytes) const {
  ViewSource source(bytes);
  auto sent = guardian::guardian_send_file(target, source, true);
  if (!sent) return fail(map_guardian_error(sent.error()));
  if (*sent == guardian::SendOutcome::Written) return {};
  return prove_identity(key, ObjectIdentity::of(bytes));
}

Status LocalBackend::write_direct(const std::filesystem::path& full_path, ByteView bytes, Sync sync) const {
  ResolvedObject target = BK_TRY(open_parent_of(full_path, true));
  BK_TRY_VOID(commit_temporary(target, [&](int fd) -> Status {
    auto written = platform::write_all(fd, bytes);
    if (!written) return fail(written.error());
    return {};
  }));
  if (sync == Sync::None) return {};
  FolderFlushOutcome flushed = sync_file_keeping_handle(target.full_path, target.parent->fd.get());
  return reconcile_byte_commit(flushed, *target.parent, target.name, target.full_path, bytes);
}

Status LocalBackend::put(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) return write_protected(key, *route.target, bytes);
  return write_direct(route.full_path, bytes, Sync::Folder);
}

Status LocalBackend::put_unsynced(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) return write_protected(key, *route.target, bytes);
  return write_direct(route.full_path, bytes, Sync::None);
}

Status LocalBackend::put_stream(const std::string& key, record::ByteSource& reader, std::uint64_t) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) {
    FingerprintingSource fingerprinted(reader);
    auto sent = guardian::guardian_send_file(*route.target, fingerprinted, true);
    if (!sent) return fail(map_guardian_error(sent.error()));
    if (*sent == guardian::SendOutcome::Written) return {};
    // The service kept what it had: fingerprint the rest of the payload (the
    // part it took is already counted) and prove the stored object against it.
    std::vector<char> drain(kDrainPiece);
    while (BK_TRY(fingerprinted.read(drain.data(), drain.size())) > 0) {
    }
    return prove_identity(key, fingerprinted.identity());
  }

  ResolvedObject target = BK_TRY(open_parent_of(route.full_path, true));
  Blake3 hasher;
  ObjectIdentity identity;
  BK_TRY_VOID(commit_temporary(target, [&](int fd) -> Status {
    std::vector<std::uint8_t> piece(kStreamPiece);
    for (;;) {
      std::size_t n = BK_TRY(reader.read(reinterpret_cast<char*>(piece.data()), piece.size()));
      if (n == 0) return {};
      auto written = platform::write_all(fd, std::span<const std::uint8_t>(piece.data(), n));
      if (!written) return fail(written.error());
      hasher.update(std::span<const std::uint8_t>(piece.data(), n));
      identity.len += n;
    }
  }));
  identity.hash = hasher.finalize();
  FolderFlushOutcome flushed = sync_file_keeping_handle(target.full_path, target.parent->fd.get());
  return reconcile_streamed_commit(flushed, target, identity);
}

Result<ConditionalAnswer> LocalBackend::put_if_absent(const std::string& key, ByteView bytes) const {
  ChangeRoute route = BK_TRY(route_change(key));
  if (route.target) {
    ViewSource source(bytes);
    auto sent = guardian::guardian_send_file(*route.target, source, false);
    if (!sent) return fail(map_guardian_error(sent.error()));
    return ConditionalAnswer(*sent == guardian::SendOutcome::Written);
  }
  ResolvedObject target = BK_TRY(open_parent_of(route.full_path, true));
  return ConditionalAnswer(BK_TRY(publish_new_file(*target.parent, target.name, target.full_path, bytes)));
}

Status LocalBackend::sync_parent(const std::string& key) const {
  ResolvedObject target = BK_TRY(resolve_object_path(key));
  FolderFlushOutcome flushed = sync_file_keeping_handle(target.full_path, target.parent->fd.get());
  auto retried = reconcile_directory_sync(flushed);
  if (!retried) return fail(retried.error());
  return {};
}

}  // namespace bk::backend
