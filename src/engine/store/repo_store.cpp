#include "engine/store/repo_store.hpp"

#include <fmt/format.h>

#include "engine/backend/local_folder_access.hpp"
#include "engine/backend/storage_helpers.hpp"
#include "engine/store/key_rules.hpp"
#include "engine/store/store_backend_access.hpp"
#include "engine/store/store_services.hpp"
#include "platform/volumes.hpp"

namespace bk::store {
namespace {

class NoLocationHolds final : public LocationHolds {
 public:
  bool registered_for(const RepoStore&) const override { return false; }
  Status confirm_all(const RepoStore&) const override { return {}; }
};

Status refuse_read_only(const RepoStore& store) {
  if (store.read_only_reason) return fail_user(ErrorKind::RepoReadOnly, *store.read_only_reason);
  return {};
}

const backend::StorageBackend& backend_of(const RepoStore& store) { return StoreBackendAccess::of(store); }

// Back-end keys made repository-relative again.
std::vector<std::string> relative_keys(const RepoStore& store, std::vector<std::string> keys) {
  std::string_view prefix = store.prefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return keys;
  for (std::string& key : keys)
    if (key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '/')
      key.erase(0, prefix.size() + 1);
  return keys;
}

Result<Bytes> seal_if_keyed(const RepoStore& store, std::uint8_t kind, ByteView bytes) {
  if (!store.keys) return Bytes(bytes.begin(), bytes.end());
  if (kind >= crypto::kObjectKindCount) return fail_other(fmt::format("unknown sealing context {}", kind));
  return crypto::seal_repository_object(*store.keys, static_cast<crypto::ObjectKind>(kind), bytes);
}

Status put_sealed(const RepoStore& store, std::string_view key, std::uint8_t kind, ByteView bytes) {
  BK_TRY_VOID(refuse_read_only(store));
  BK_TRY_VOID(check_operation_control(store.operation_control));
  Bytes stored = BK_TRY(seal_if_keyed(store, kind, bytes));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  BK_TRY_VOID(backend_of(store).write(bkey, stored));
  return count_backend_transfer(store.operation_control, stored.size());
}

// A failure of a local create-only write that means the system has no atomic create.
bool is_unsupported_create(const EngineError& error) {
  const IoError* io = error.io();
  if (!io) return false;
  auto code = io->raw_os_error();
  return io->is(IoKind::Unsupported) || (code && (*code == 45 || *code == 95));
}

Result<CreateOutcome> emulated_create(const RepoStore& store, const std::string& bkey, ByteView bytes) {
  const backend::StorageBackend& backend = backend_of(store);
  if (BK_TRY(backend::object_exists(backend, bkey))) return CreateOutcome::AlreadyPresent;
  BK_TRY_VOID(refuse_read_only(store));
  BK_TRY_VOID(check_operation_control(store.operation_control));
  BK_TRY_VOID(backend.write(bkey, bytes));
  BK_TRY_VOID(backend::prove_identity(backend, bkey, backend::ObjectIdentity::of(bytes)));
  BK_TRY_VOID(count_backend_transfer(store.operation_control, bytes.size()));
  return CreateOutcome::Created;
}

// The local file of a back-end key; any failure gives none.
std::optional<std::filesystem::path> local_path_of(const RepoStore& store, const std::string& bkey) {
  const backend::LocalFolderAccess* local = backend_of(store).local_folder();
  if (!local) return std::nullopt;
  auto path = local->confined_path(bkey);
  if (!path) return std::nullopt;
  return std::move(*path);
}

}  // namespace

Result<std::string> checked_backend_key(const RepoStore& store, std::string_view key) {
  BK_TRY_VOID(validate_repository_relative_key(store.prefix, kBackendPrefixLabel));
  BK_TRY_VOID(validate_repository_relative_key(key, kRelativeKeyLabel));
  return repository_backend_key(store.prefix, key);
}

Status check_operation_control(const std::shared_ptr<OperationControl>& control) {
  return control ? control->check() : Status{};
}

Status count_backend_transfer(const std::shared_ptr<OperationControl>& control, std::uint64_t bytes) {
  return control ? control->count_transfer(bytes) : Status{};
}

std::shared_ptr<StoreServices> make_store_services(std::shared_ptr<const LocationHolds> holds) {
  auto services = std::make_shared<StoreServices>();
  services->location_holds = holds ? std::move(holds) : std::make_shared<NoLocationHolds>();
  return services;
}

RepositoryReadStats& repository_read_stats(const RepoStore& store) { return store_services(store).read_stats; }

void count_object_read(const RepoStore& store, std::string_view key, std::uint64_t size) {
  RepositoryReadStats& stats = repository_read_stats(store);
  stats.objects.fetch_add(1, std::memory_order_relaxed);
  stats.bytes.fetch_add(size, std::memory_order_relaxed);
  if (key.starts_with("packs/") || key.starts_with("image-packs/data/")) {
    stats.pack_objects.fetch_add(1, std::memory_order_relaxed);
    stats.pack_bytes.fetch_add(size, std::memory_order_relaxed);
  } else if (key.starts_with("index/") || key.starts_with("image-packs/index/")) {
    stats.index_objects.fetch_add(1, std::memory_order_relaxed);
    stats.index_bytes.fetch_add(size, std::memory_order_relaxed);
  }
}

Result<Bytes> read_repository_object(const RepoStore& store, std::string_view key) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  Bytes bytes = BK_TRY(backend::read_whole(backend_of(store), bkey));
  count_object_read(store, key, bytes.size());
  return bytes;
}

Result<Bytes> read_repository_object_plain_capped(const RepoStore& store, std::string_view key, std::uint64_t cap) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  Bytes bytes = BK_TRY(backend_of(store).read(bkey, cap));
  count_object_read(store, key, bytes.size());
  return bytes;
}

Result<Bytes> read_sealed_repository_object(const RepoStore& store, std::string_view key, std::uint8_t kind) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  Bytes bytes = BK_TRY(backend::read_whole(backend_of(store), bkey));
  count_object_read(store, key, bytes.size());
  if (!store.keys) return bytes;
  if (kind >= crypto::kObjectKindCount) return fail_other(fmt::format("unknown sealing context {}", kind));
  return crypto::open_repository_object(*store.keys, static_cast<crypto::ObjectKind>(kind), bytes);
}

Result<std::optional<ObjectStatus>> stat_repository_object(const RepoStore& store, std::string_view key) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  std::optional<std::uint64_t> size = BK_TRY(backend_of(store).stat(bkey));
  if (!size) return std::optional<ObjectStatus>();
  return std::optional(ObjectStatus{*size});
}

Result<std::vector<std::string>> list_repository_keys(const RepoStore& store, std::string_view prefix) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, prefix));
  return relative_keys(store, BK_TRY(backend::list_keys(backend_of(store), bkey)));
}

Result<std::vector<backend::ListedObject>> list_repository_entries(const RepoStore& store, std::string_view prefix) {
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, prefix));
  std::vector<backend::ListedObject> entries = BK_TRY(backend_of(store).list(bkey));
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (auto& e : entries) keys.push_back(std::move(e.key));
  keys = relative_keys(store, std::move(keys));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = std::move(keys[i]);
  return entries;
}

Result<std::vector<std::string>> list_repository_keys_matching(const RepoStore& store, std::string_view prefix,
                                                               const backend::KeyPredicate& predicate) {
  std::string bkey = BK_TRY(checked_backend_key(store, prefix));
  std::vector<std::string> keys = BK_TRY(backend::list_keys(backend_of(store), bkey));
  std::erase_if(keys, [&](const std::string& k) { return !predicate(k); });
  return relative_keys(store, std::move(keys));
}

Result<std::vector<std::string>> list_repository_root(const RepoStore& store) {
  return list_repository_keys(store, "");
}

Status delete_repository_key(const RepoStore& store, std::string_view key) {
  BK_TRY_VOID(refuse_read_only(store));
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return backend_of(store).remove(bkey);
}

Status write_repository_object(const RepoStore& store, std::string_view key, ByteView bytes) {
  BK_TRY_VOID(refuse_read_only(store));
  BK_TRY_VOID(check_operation_control(store.operation_control));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  BK_TRY_VOID(backend_of(store).write(bkey, bytes));
  return count_backend_transfer(store.operation_control, bytes.size());
}

Status write_repository_object_bare(const RepoStore& store, std::string_view key, ByteView bytes) {
  BK_TRY_VOID(refuse_read_only(store));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return backend_of(store).write(bkey, bytes);
}

Status put_sealed_repository_object(const RepoStore& store, std::string_view key, std::uint8_t kind, ByteView bytes) {
  return put_sealed(store, key, kind, bytes);
}

Status put_sealed_durable_object(const RepoStore& store, std::string_view key, ByteView bytes) {
  return put_sealed(store, key, classify_durable_key(key), bytes);
}

Result<CreateOutcome> create_repository_object_guarded(const RepoStore& store, std::string_view key, ByteView bytes) {
  BK_TRY_VOID(refuse_read_only(store));
  std::shared_ptr<const LocationHolds> holds = store_services(store).location_holds;
  BK_TRY_VOID(holds->confirm_all(store));
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  auto answer = backend_of(store).create(bkey, bytes);
  if (!answer) {
    if (!local_path_of(store, bkey) || !is_unsupported_create(answer.error())) return fail(answer.error());
    return emulated_create(store, bkey, bytes);
  }
  if (!answer->has_value()) {
    if (holds->registered_for(store)) return emulated_create(store, bkey, bytes);
    return CreateOutcome::Unsupported;
  }
  if (**answer) {
    BK_TRY_VOID(count_backend_transfer(store.operation_control, bytes.size()));
    return CreateOutcome::Created;
  }
  return CreateOutcome::AlreadyPresent;
}

Result<bool> repository_object_exists(const RepoStore& store, std::string_view key) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return backend::object_exists(backend_of(store), bkey);
}

Status prove_repository_object(const RepoStore& store, std::string_view key, const backend::ObjectIdentity& expected) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  return backend::prove_identity(backend_of(store), bkey, expected);
}

std::optional<std::filesystem::path> local_path_of_repository_key(const RepoStore& store, std::string_view key) {
  auto bkey = checked_backend_key(store, key);
  if (!bkey) return std::nullopt;
  return local_path_of(store, *bkey);
}

Result<std::optional<std::filesystem::path>> repository_root_local_path(const RepoStore& store) {
  BK_TRY_VOID(validate_repository_relative_key(store.prefix, kBackendPrefixLabel));
  const backend::LocalFolderAccess* local = backend_of(store).local_folder();
  if (!local) return std::optional<std::filesystem::path>();
  std::string_view prefix = store.prefix;
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  return std::optional(BK_TRY(local->confined_path(std::string(prefix))));
}

Result<std::optional<platform::File>> open_local_repository_file(const RepoStore& store, std::string_view key) {
  std::string bkey = BK_TRY(checked_backend_key(store, key));
  const backend::LocalFolderAccess* local = backend_of(store).local_folder();
  if (!local) return std::optional<platform::File>();
  return std::optional(BK_TRY(local->open_for_reading(bkey)));
}

bool repository_has_packs_folder(const RepoStore& store) {
  if (store.capabilities().remote) return true;
  auto packs = local_path_of_repository_key(store, "packs");
  return packs && is_remote_drive_path(*packs);
}

bool is_remote_drive_path(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.starts_with("//") || text.starts_with("\\\\")) return true;
  return platform::is_on_network_file_system(path);
}

}  // namespace bk::store
