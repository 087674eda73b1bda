#include "engine/pack_index/shard_io.hpp"

#include <chrono>
#include <thread>

#include "engine/crypto/sealed_object.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/hash/file_hash.hpp"
#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/store/confined_files.hpp"
#include "engine/util/byte_text.hpp"

namespace bk::pack_index {
namespace {

constexpr int kRenameAttempts = 5;

Result<Bytes> shard_bytes(const crypto::RepositoryKeys* keys, std::span<const PackIndexRecord> records) {
  std::string text = BK_TRY(pack_index_object_text(records));
  std::span<const std::uint8_t> plain = util::as_bytes(text);
  if (keys) return crypto::seal_repository_object(*keys, crypto::ObjectKind::PackIndex, plain);
  return Bytes(plain.begin(), plain.end());
}

// Publishes the written staging file under `name` without replacing
// anything; a file of that name in place already counts as done.
Status publish_shard(store::BoundStagingFile& staging, const std::string& name) {
  const platform::Folder& folder = staging.parent.handle;
  platform::IoStatus renamed;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    renamed = folder.rename(staging.name, folder, name, platform::RenameMode::NoReplace);
    if (renamed || renamed.error().is(IoKind::AlreadyExists)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
  }
  if (!renamed) {
    store::remove_bound_staging_file(staging);
    if (!renamed.error().is(IoKind::AlreadyExists)) return fail(renamed.error());
    return {};
  }
  staging.exists = false;
  (void)folder.flush();
  return {};
}

}  // namespace

Result<std::string> write_durable_index_shard(const store::RepoStore& store, std::span<const PackIndexRecord> records) {
  Bytes bytes = BK_TRY(shard_bytes(store.keys.get(), records));
  std::string id = to_hex(Blake3::hash(bytes));
  BK_TRY_VOID(pack::put_immutable_object(store, "index/" + id + ".json", id, bytes, false));
  return id;
}

Result<std::string> write_durable_index_shard_to_folder(const crypto::RepositoryKeys* keys,
                                                       const std::filesystem::path& folder,
                                                       std::span<const PackIndexRecord> records,
                                                       platform::FileSystem& files) {
  for (const auto& r : records) BK_TRY_VOID(check_pack_index_record(r));
  if (auto made = files.create_folders(folder); !made) return fail(made.error());
  Bytes bytes = BK_TRY(shard_bytes(keys, records));
  std::string id = to_hex(Blake3::hash(bytes));
  platform::Folder opened = BK_TRY(files.open_folder(folder, platform::LinkAtEnd::Follow));
  store::BoundDirectory dir{folder, std::move(opened)};
  std::string name = id + ".json";
  store::BoundStagingFile staging = BK_TRY(store::write_bound_staging_file(dir, name, bytes));
  BK_TRY_VOID(publish_shard(staging, name));
  return id;
}

Result<Bytes> open_durable_index_shard_bytes(const crypto::RepositoryKeys* keys, Bytes stored) {
  if (!keys) return stored;
  return crypto::open_repository_object(*keys, crypto::ObjectKind::PackIndex, stored);
}

Result<Bytes> read_durable_index_shard(const store::RepoStore& store, std::string_view key) {
  std::string id = BK_TRY(durable_index_shard_id(key));
  Bytes stored = BK_TRY(store::read_repository_object(store, key));
  BK_TRY_VOID(check_durable_index_shard_identity(id, stored));
  return open_durable_index_shard_bytes(store.keys.get(), std::move(stored));
}

Result<std::size_t> LocalShardFile::read(char* buffer, std::size_t capacity) {
  return file_.read(util::as_writable_bytes({buffer, capacity}));
}

Result<LocalShardFile> open_local_durable_index_shard(std::string_view id, platform::File file) {
  FileDigest digest = BK_TRY(blake3_of_file(file, 64 * 1024));
  std::string actual = to_hex(digest.hash);
  if (actual != id) return fail_other(ErrorCode::Corruption, shard_identity_mismatch(id, actual));
  BK_TRY_VOID(file.rewind());
  return LocalShardFile(std::move(file));
}

}  // namespace bk::pack_index
