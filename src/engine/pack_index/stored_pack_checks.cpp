#include "engine/pack_index/stored_pack_checks.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/hash/file_hash.hpp"
#include "engine/pack/pack_file.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/pack_index/shard_failures.hpp"
#include "engine/pack_index/stored_packs.hpp"

namespace bk::pack_index {
namespace {

std::string mismatch(std::string_view id, std::string_view actual) {
  return fmt::format("stored pack identity mismatch: key declares {}, stored bytes hash to {}", id, actual);
}

}  // namespace

Status verify_stored_pack(const store::RepoStore& store, std::string_view pack_id) {
  auto key = pack::pack_key(pack_id);
  if (!key) return fail_other(fmt::format("invalid stored pack identity {}", pack_id));
  Digest32 digest;
  if (auto file = BK_TRY(store::open_local_repository_file(store, *key))) {
    digest = BK_TRY(blake3_of_file(*file, 1 << 20)).hash;
  } else {
    digest = Blake3::hash(BK_TRY(store::read_repository_object(store, *key)));
  }
  std::string actual = to_hex(digest);
  if (actual != pack_id) return fail_other(ErrorCode::Corruption, mismatch(pack_id, actual));
  return {};
}

void log_to_standard_error(std::string_view label, std::string_view text) {
  std::string line = fmt::format("[brightkeeper] {}: {}\n", label, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Status cleanup_damaged_packs(CleanupPlan& plan, const store::RepoStore& store, const CommandErrorLog& log) {
  const bool trust_deletes = repository_prefers_v3(store);
  for (CleanupPackEntry& entry : plan.packs) {
    if (entry.verified || entry.held_back || entry.action == PackActionKind::None) continue;
    if (trust_deletes && entry.action == PackActionKind::Delete) {
      entry.verified = true;
      continue;
    }
    Status checked = verify_stored_pack(store, entry.pack_id);
    if (checked) {
      entry.verified = true;
      continue;
    }
    if (!is_unreadable_data_error(checked.error())) return checked;
    if (log)
      log("cleanup_damaged_pack", fmt::format("cleanup kept pack {} because it could not be read: {}", entry.pack_id,
                                              checked.error().to_string()));
    entry.held_back = true;
    entry.action = PackActionKind::None;
    entry.action_note.clear();
    plan.held_back.push_back(entry.pack_id);
  }
  return {};
}

Result<std::vector<BlobRef>> recover_pack_blob_refs(const store::RepoStore& store, std::string_view pack_id) {
  BK_TRY_VOID(verify_stored_pack(store, pack_id));
  std::vector<BlobRef> out;
  if (repository_prefers_v3(store)) {
    if (auto v3 = pack::open_pack_v3(store, pack_id)) {
      const auto& entries = v3->entries();
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        BK_TRY(pack::read_pack_v3_blob(*v3, i, e));
        out.push_back(BlobRef{e.hash, 0, e.len, e.uncompressed_len, e.compression, e.frame_file_offset, e.frame_len});
      }
      return out;
    }
  }
  auto loaded = BK_TRY(pack::load_pack_reader(store, pack_id, false, pack::unlimited_parse_budget()));
  for (const pack::PackEntry& e : loaded.reader.entries()) {
    pack::Bytes blob =
        BK_TRY(pack::extract_blob_from_pack(loaded.reader, e.offset, e.len, e.uncompressed_len, e.compression));
    if (to_hex(Blake3::hash(blob)) != e.hash)
      return fail_other(ErrorCode::Corruption,
                        fmt::format("recovered pack {} contains a blob with false identity {}", pack_id, e.hash));
    out.push_back(BlobRef{e.hash, e.offset, e.len, e.uncompressed_len, e.compression, 0, 0});
  }
  return out;
}

std::vector<std::string> parity_shard_paths(std::string_view pack_id) {
  std::vector<std::string> out;
  auto folder = pack::sharded_object_key("parity/packs", pack_id);
  if (!folder) return out;
  for (std::string_view name : {"data-0.bin", "data-1.bin", "parity-0.bin", "manifest.json"})
    out.push_back(*folder + "/" + std::string(name));
  return out;
}

std::vector<std::string> pack_and_parity_keys(std::span<const std::string> pack_ids) {
  std::vector<std::string> out;
  for (const auto& id : pack_ids) {
    auto key = pack::pack_key(id);
    if (!key) continue;
    out.push_back(std::move(*key));
    for (auto& p : parity_shard_paths(id)) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace bk::pack_index
