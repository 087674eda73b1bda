#include "engine/pack_index/shard_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "engine/crypto/sealed_object.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/hash/file_hash.hpp"
#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/durable_io.hpp"
#include "platform/file_reads.hpp"
#include "platform/os_error.hpp"

namespace bk::pack_index {
namespace {

constexpr int kRenameAttempts = 5;

Result<Bytes> shard_bytes(const crypto::RepositoryKeys* keys, std::span<const PackIndexRecord> records) {
  std::string text = BK_TRY(pack_index_object_text(records));
  std::span<const std::uint8_t> plain = util::as_bytes(text);
  if (keys) return crypto::seal_repository_object(*keys, crypto::ObjectKind::PackIndex, plain);
  return Bytes(plain.begin(), plain.end());
}

Status write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return fail(platform::last_os_error());
  if (auto w = platform::write_all(fd.get(), bytes); !w) return fail(w.error());
  if (auto s = platform::sync_file_ignoring_unsupported(fd.get()); !s) return fail(s.error());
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
                                                       std::span<const PackIndexRecord> records) {
  for (const auto& r : records) BK_TRY_VOID(check_pack_index_record(r));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(platform::io_error_from_errno(ec.value()));
  Bytes bytes = BK_TRY(shard_bytes(keys, records));
  std::string id = to_hex(Blake3::hash(bytes));
  std::filesystem::path temp = folder / (".tmp-" + id + ".json");
  std::filesystem::path final_path = folder / (id + ".json");
  if (auto w = write_file(temp, bytes); !w) {
    std::filesystem::remove(temp, ec);
    return fail(w.error());
  }
  platform::IoStatus renamed;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    renamed = platform::rename_replacing(temp, final_path);
    if (renamed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
  }
  if (!renamed) {
    std::filesystem::remove(temp, ec);
    return fail(renamed.error());
  }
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
  return platform::read_some(fd_.get(), buffer, capacity);
}

Result<LocalShardFile> open_local_durable_index_shard(std::string_view id, platform::UniqueFd fd) {
  FileDigest digest = BK_TRY(blake3_of_file(fd.get(), 64 * 1024));
  std::string actual = to_hex(digest.hash);
  if (actual != id) return fail_other(ErrorCode::Corruption, shard_identity_mismatch(id, actual));
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail(platform::last_os_error());
  return LocalShardFile(std::move(fd));
}

}  // namespace bk::pack_index
