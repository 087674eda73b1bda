#pragma once
// The store view of an open repository: every read, write, listing, deletion
// and status query by repository-relative key goes through it. A view joins
// its back-end prefix to the key, refuses non-canonical keys, refuses every
// change to a read-only repository with the repository's reason, runs each
// back-end call under the long-operation control (pause, cancel, pacing), and
// seals objects when the repository is encrypted and unlocked.
//
// The order of the steps of each operation is fixed: read-only refusal, then
// the control check, then (for sealed writes) sealing, then the key checks,
// then the back-end call, then the transfer report. A view never changes after
// it is built; copies share the back end, the keys and the control, so it is
// cheap to copy and safe to share between threads. The view holds no lock of
// its own and never retries. It carries the engine context of the repository
// it was made for.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backend/storage_backend.hpp"
#include "engine/context/engine_context.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::store {

using backend::ByteView;
using backend::Bytes;

// The long-operation control of the running operation: pause, cancel and
// pacing. The store view asks it before each back-end call and reports the
// bytes it wrote; an implementation may wait inside either call and answers
// the cancellation error once the operation is cancelled.
class OperationControl {
 public:
  virtual ~OperationControl() = default;
  virtual Status check() = 0;
  virtual Status count_transfer(std::uint64_t bytes) = 0;
};

// Without a control both do nothing.
Status check_operation_control(const std::shared_ptr<OperationControl>& control);
Status count_backend_transfer(const std::shared_ptr<OperationControl>& control, std::uint64_t bytes);

// A view holds its back end privately: every area reaches storage through
// the operations below (and those of object_reads.hpp and
// conditional_write_check.hpp), never through the back end itself. The
// settings are plain members, for they only narrow or describe what the view
// does.
class RepoStore {
 public:
  RepoStore() = default;  // a view over no storage, to be assigned before use
  RepoStore(context::EngineContext& context, std::shared_ptr<backend::StorageBackend> backend)
      : context_(&context), backend_(std::move(backend)) {}

  std::string prefix;
  std::shared_ptr<const crypto::RepositoryKeys> keys;
  std::shared_ptr<const std::string> read_only_reason;
  std::shared_ptr<OperationControl> operation_control;
  std::uint32_t writer_pack_format = 2;

  // The capability record of the storage behind the view.
  backend::BackendCapabilities capabilities() const { return backend_->capabilities(); }
  // True when a successful write is itself proof of the stored content.
  bool writes_are_authoritative() const { return backend_->writes_are_authoritative(); }
  // Stands for the storage behind the view: equal for views over one back
  // end, so that caches and registries keep repositories apart. Never
  // dereferenced.
  const void* storage_identity() const { return backend_.get(); }
  context::EngineContext& context() const { return *context_; }

 private:
  friend class StoreBackendAccess;  // the store area's own operations (store_backend_access.hpp)
  context::EngineContext* context_ = nullptr;
  std::shared_ptr<backend::StorageBackend> backend_;
};

// Holds on backup locations that a task registered for its whole length (a
// lock held across a cleanup, say). Creation of objects confirms every
// registered hold first. The engine context holds them (`StoreServices`); no
// hold is registered until a lock holder is given to it.
class LocationHolds {
 public:
  virtual ~LocationHolds() = default;
  // True when a hold registered by this process covers the store's location.
  virtual bool registered_for(const RepoStore& store) const = 0;
  // Confirms every registered hold; the refusal when one is gone or unreadable.
  virtual Status confirm_all(const RepoStore& store) const = 0;
};
// The counts of objects read through the store views of one engine context.
struct RepositoryReadStats {
  std::atomic<std::uint64_t> objects{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> pack_objects{0};
  std::atomic<std::uint64_t> pack_bytes{0};
  std::atomic<std::uint64_t> index_objects{0};
  std::atomic<std::uint64_t> index_bytes{0};
};
RepositoryReadStats& repository_read_stats(const RepoStore& store);
// Counts one whole-object read of `size` bytes under the repository-relative
// `key`: in the totals, and in the pack class ("packs/", "image-packs/data/")
// or the index class ("index/", "image-packs/index/").
void count_object_read(const RepoStore& store, std::string_view key, std::uint64_t size);

struct ObjectStatus {
  std::uint64_t size = 0;
};

enum class CreateOutcome : std::uint8_t { Created, AlreadyPresent, Unsupported };

// Reads.
Result<Bytes> read_repository_object(const RepoStore& store, std::string_view key);
// At most `cap` bytes (a larger object fails in the back end); a sealed
// envelope is not opened.
Result<Bytes> read_repository_object_plain_capped(const RepoStore& store, std::string_view key, std::uint64_t cap);
// The object opened with the sealing context `kind` when the view has keys.
Result<Bytes> read_sealed_repository_object(const RepoStore& store, std::string_view key, std::uint8_t kind);
// The object's status, or nothing when it does not exist.
Result<std::optional<ObjectStatus>> stat_repository_object(const RepoStore& store, std::string_view key);
// Repository-relative keys below a prefix.
Result<std::vector<std::string>> list_repository_keys(const RepoStore& store, std::string_view prefix);
Result<std::vector<backend::ListedObject>> list_repository_entries(const RepoStore& store, std::string_view prefix);
// The keys below a prefix that the predicate keeps (no control check).
Result<std::vector<std::string>> list_repository_keys_matching(const RepoStore& store, std::string_view prefix,
                                                               const backend::KeyPredicate& predicate);
// The top level of the repository.
Result<std::vector<std::string>> list_repository_root(const RepoStore& store);

// Changes.
Status delete_repository_key(const RepoStore& store, std::string_view key);
Status write_repository_object(const RepoStore& store, std::string_view key, ByteView bytes);
// The same write for a caller that asks the control and reports the transfer
// itself, and must know that a failure came from the back end (a
// content-addressed write proves its object after a failed write): the
// read-only refusal, the key checks, then the back end.
Status write_repository_object_bare(const RepoStore& store, std::string_view key, ByteView bytes);
// Sealed under the kind's context when the view has keys, stored as given otherwise.
Status put_sealed_repository_object(const RepoStore& store, std::string_view key, std::uint8_t kind, ByteView bytes);
// The same with the kind of `classify_durable_key`.
Status put_sealed_durable_object(const RepoStore& store, std::string_view key, ByteView bytes);
// Create-only write. Where the back end cannot create atomically, a create is
// emulated only under a registered location hold (or, for a local file, when
// the system lacks an atomic create).
Result<CreateOutcome> create_repository_object_guarded(const RepoStore& store, std::string_view key, ByteView bytes);
// The probe and the proof of content-addressed writes.
// Whether an object has the key: the key checks, then the back end. No
// control check: it belongs to a write that checks the control itself.
Result<bool> repository_object_exists(const RepoStore& store, std::string_view key);
// Proves that the stored object holds exactly `expected` (see
// `backend::prove_identity`), after the key checks.
Status prove_repository_object(const RepoStore& store, std::string_view key, const backend::ObjectIdentity& expected);

// Local folders. A view over a back end without local files answers none.
// The file of the key, proven free of links below the root; any failure gives none.
std::optional<std::filesystem::path> local_path_of_repository_key(const RepoStore& store, std::string_view key);
// The repository folder itself; a failure to prove it is an error.
Result<std::optional<std::filesystem::path>> repository_root_local_path(const RepoStore& store);
// The object's file opened for reading through the bound root folder (see
// `backend::LocalFolderAccess::open_for_reading`: links, folders, named pipes
// and other non-regular files are refused without waiting).
Result<std::optional<platform::File>> open_local_repository_file(const RepoStore& store, std::string_view key);
// True for remote stores and for repositories whose packs lie on a network drive.
bool repository_has_packs_folder(const RepoStore& store);

// True for a path on a network file system (NFS, SMB/CIFS, FUSE) or written
// as a network path ("//server/share").
bool is_remote_drive_path(const std::filesystem::path& path);

}  // namespace bk::store
