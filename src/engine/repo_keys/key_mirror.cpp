#include "engine/repo_keys/key_mirror.hpp"

#include "engine/backend/storage_backend.hpp"
#include "engine/crypto/key_file_local.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/snapshot/snapshot_identity.hpp"

namespace bk::repo_keys {
namespace {

using util::as_bytes;
using util::as_text;

bool means_unavailable(const EngineError& error) {
  return error.is_user(ErrorKind::DestinationCredentials) || error.is_user(ErrorKind::DestinationUnavailable) ||
         error.is_user(ErrorKind::Timeout) || error.is_user(ErrorKind::RateLimited);
}

// A local folder's key file is opened through the repository's bound root
// folder and read with the local file's size rule; any other store's through
// the store.
Result<crypto::KeyFile> read_key_file(const store::RepoStore& store) {
  if (auto file = BK_TRY(store::open_local_repository_file(store, kKeyFileKey)))
    return crypto::read_opened_key_file(*file);
  backend::Bytes bytes =
      BK_TRY(store::read_repository_object_plain_capped(store, kKeyFileKey, crypto::kKeyFileMaxBytes));
  return crypto::parse_key_file(as_text(bytes));
}

}  // namespace

std::optional<crypto::KeyMirror> read_keys_mirror(const store::RepoStore& store) {
  auto bytes = store::read_repository_object_plain_capped(store, kKeyMirrorKey, crypto::kKeyMirrorMaxBytes);
  if (!bytes) return std::nullopt;
  return crypto::accepted_key_mirror(as_text(*bytes));
}

Status write_key_mirror(const store::RepoStore& store, const crypto::KeyFile& file, const crypto::KeyFile* previous) {
  std::string text = crypto::key_mirror_text(crypto::make_key_mirror(file, previous));
  return store::write_repository_object(store, kKeyMirrorKey, as_bytes(text));
}

void refresh_key_mirror(const store::RepoStore& store, const crypto::KeyFile& file) {
  if (store.read_only_reason) return;
  (void)write_key_mirror(store, file);
}

StoredKeyFile read_stored_key_file(const store::RepoStore& store) {
  auto bytes = store::read_repository_object_plain_capped(store, kKeyFileKey, crypto::kKeyFileMaxBytes);
  if (!bytes) {
    if (bytes.error().is_not_found()) return {StoredKeyFileState::Missing, std::nullopt};
    if (means_unavailable(bytes.error())) return {StoredKeyFileState::Unavailable, std::nullopt};
    return {StoredKeyFileState::Damaged, std::nullopt};
  }
  auto file = crypto::read_key_file_record(as_text(*bytes));
  if (!file)
    return {crypto::is_newer_writer_error(file.error()) ? StoredKeyFileState::Newer : StoredKeyFileState::Damaged,
            std::nullopt};
  if (!crypto::check_key_file(*file)) return {StoredKeyFileState::Damaged, std::nullopt};
  return {StoredKeyFileState::Present, std::move(*file)};
}

Result<crypto::KeyFile> load_repository_key_file(const repo::Repo& repo) {
  store::RepoStore store = repo::repository_store(repo);
  auto file = read_key_file(store);
  if (file) return file;
  // A key file of a newer program is never replaced by an older copy.
  if (file.error().is_user(ErrorKind::NeedsUpdate)) return file;
  if (auto mirror = read_keys_mirror(store)) return std::move(mirror->keys);
  return file;
}

Status restore_key_file(const store::RepoStore& store, const crypto::KeyFile& file) {
  BK_TRY_VOID(crypto::check_key_file(file));
  auto current = store::read_repository_object_plain_capped(store, kKeyFileKey, crypto::kKeyFileMaxBytes);
  if (current) {
    std::string id = BK_TRY(snapshot::new_snapshot_id(timefmt::now_unix_nanos()));
    BK_TRY_VOID(store::write_repository_object(store, std::string(kQuarantinePrefix) + id + ".bin", *current));
  } else if (!current.error().is_not_found()) {
    // A key file that could not be copied aside is never overwritten.
    return fail(std::move(current).error());
  }
  std::string text = crypto::key_file_text(file);
  BK_TRY_VOID(store::write_repository_object(store, kKeyFileKey, as_bytes(text)));
  backend::Bytes back = BK_TRY(store::read_repository_object_plain_capped(store, kKeyFileKey, crypto::kKeyFileMaxBytes));
  if (as_text(back) != text)
    return fail_user(ErrorKind::RepoCorrupt, "The restored key file did not read back as written.");
  return write_key_mirror(store, file);
}

}  // namespace bk::repo_keys
