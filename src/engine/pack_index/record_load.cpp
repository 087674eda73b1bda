#include "engine/pack_index/record_load.hpp"

#include <algorithm>
#include <fstream>

#include "engine/pack/pack_key.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/pack_index/shard_io.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_path.hpp"

namespace bk::pack_index {
namespace {

void apply_record(const PackIndexRecord& record, LoadedLocations& out) {
  if (record.blobs.empty()) return;
  auto pack_id = std::make_shared<const std::string>(record.pack_id);
  for (const BlobRef& b : record.blobs) {
    BlobLocation loc{pack_id, b.offset, b.len, b.uncompressed_len, b.compression, b.frame_file_offset, b.frame_len};
    auto it = out.primary.find(b.hash);
    if (it == out.primary.end()) {
      out.primary.emplace(b.hash, std::move(loc));
      continue;
    }
    if (*it->second.pack_id == record.pack_id) continue;
    auto& alternatives = out.alternatives[b.hash];
    bool seen = std::any_of(alternatives.begin(), alternatives.end(),
                            [&](const BlobLocation& a) { return *a.pack_id == record.pack_id; });
    if (!seen) alternatives.push_back(std::move(loc));
  }
}

Status apply_all(PackIndexObjectReader& reader, LoadedLocations& out) {
  while (auto record = BK_TRY(reader.next())) apply_record(*record, out);
  return {};
}

using util::as_text;

Result<Bytes> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(platform::last_os_error());
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(platform::last_os_error());
  return out;
}

// Visits the plaintext of every shard of the repository in listing order.
template <class Visit>
Status for_each_shard(const store::RepoStore& store, Visit&& visit) {
  for (const std::string& listed : BK_TRY(store::list_repository_keys(store, "index/"))) {
    auto shard = BK_TRY(check_durable_index_shard_key(listed));
    if (!shard) continue;
    Bytes text = BK_TRY(read_durable_index_shard(store, shard->key));
    BK_TRY_VOID(visit(text));
  }
  return {};
}

}  // namespace

Status load_durable_index_records(std::string_view text, LoadedLocations& out) {
  PackIndexObjectReader reader(text);
  return apply_all(reader, out);
}

Status load_durable_index_records(record::ByteSource& source, LoadedLocations& out) {
  PackIndexObjectReader reader(source, kIndexReadBuffer);
  return apply_all(reader, out);
}

Result<LocationMap> choose_blob_locations(LoadedLocations loaded, const PackPresence& present) {
  std::unordered_map<std::string, bool> known;
  auto is_present = [&](const std::string& pack_id) -> Result<bool> {
    if (auto it = known.find(pack_id); it != known.end()) return it->second;
    bool answer = pack::is_canonical_id(pack_id) && BK_TRY(present(pack_id));
    known.emplace(pack_id, answer);
    return answer;
  };
  for (auto& [hash, alternatives] : loaded.alternatives) {
    auto it = loaded.primary.find(hash);
    if (it == loaded.primary.end()) continue;
    std::vector<BlobLocation> candidates;
    candidates.reserve(alternatives.size() + 1);
    candidates.push_back(it->second);
    candidates.insert(candidates.end(), alternatives.begin(), alternatives.end());
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BlobLocation& a, const BlobLocation& b) { return *a.pack_id < *b.pack_id; });
    const BlobLocation* chosen = &candidates.front();
    for (const auto& c : candidates) {
      if (BK_TRY(is_present(*c.pack_id))) {
        chosen = &c;
        break;
      }
    }
    it->second = *chosen;
  }
  return std::move(loaded.primary);
}

PackPresence repository_pack_presence(const store::RepoStore& store) {
  return [store](const std::string& pack_id) -> Result<bool> {
    auto key = pack::pack_key(pack_id);
    if (!key) return false;
    return BK_TRY(store::stat_repository_object(store, *key)).has_value();
  };
}

Result<LocationMap> load_durable_pack_index_strict(const store::RepoStore& store) {
  LoadedLocations loaded;
  BK_TRY_VOID(for_each_shard(store, [&](const Bytes& text) { return load_durable_index_records(as_text(text), loaded); }));
  return choose_blob_locations(std::move(loaded), repository_pack_presence(store));
}

Result<std::vector<PackIndexRecord>> list_durable_pack_index_records(const store::RepoStore& store) {
  std::vector<PackIndexRecord> out;
  BK_TRY_VOID(for_each_shard(store, [&](const Bytes& text) -> Status {
    PackIndexObjectReader reader(as_text(text));
    while (auto record = BK_TRY(reader.next())) out.push_back(std::move(*record));
    return {};
  }));
  return out;
}

Result<LocationMap> load_durable_pack_index_from_folder(const crypto::RepositoryKeys* keys,
                                                        const std::filesystem::path& folder) {
  std::error_code ec;
  auto folder_status = std::filesystem::status(folder, ec);
  if (ec || !std::filesystem::exists(folder_status)) return LocationMap{};
  LoadedLocations loaded;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(platform::io_error_from_errno(ec.value()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path path = it->path();
    auto id = BK_TRY(parse_local_durable_index_shard_name(path));
    if (!id) continue;
    if (keys) {
      Bytes stored = BK_TRY(read_file(path));
      BK_TRY_VOID(check_durable_index_shard_identity(*id, stored));
      Bytes text = BK_TRY(open_durable_index_shard_bytes(keys, std::move(stored)));
      BK_TRY_VOID(load_durable_index_records(as_text(text), loaded));
    } else {
      auto opened = platform::open_regular_file_for_reading(path);
      if (!opened) return fail(opened.error());
      LocalShardFile file = BK_TRY(open_local_durable_index_shard(*id, std::move(*opened)));
      BK_TRY_VOID(load_durable_index_records(file, loaded));
    }
  }
  if (ec) return fail(platform::io_error_from_errno(ec.value()));
  const std::filesystem::path parent = folder.parent_path();
  PackPresence present = [&](const std::string& pack_id) -> Result<bool> {
    if (parent.empty()) return false;
    auto relative = pack::pack_key(pack_id);
    if (!relative) return false;
    std::error_code sec;
    auto st = std::filesystem::status(parent / *relative, sec);
    return !sec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
  };
  return choose_blob_locations(std::move(loaded), present);
}

Status replace_durable_index_with_single_shard(const store::RepoStore& store, std::span<const PackIndexRecord> records,
                                               const std::function<Status()>& file_list_gc_pass) {
  std::string id = BK_TRY(write_durable_index_shard(store, records));
  const std::string keep = id + ".json";
  std::vector<std::string> old;
  for (const std::string& key : BK_TRY(store::list_repository_keys(store, "index/"))) {
    if (!is_durable_index_shard_candidate(key)) continue;
    std::string_view name = std::string_view(key).substr(key.rfind('/') + 1);
    if (name != keep) old.push_back("index/" + std::string(name));
  }
  if (file_list_gc_pass) BK_TRY_VOID(file_list_gc_pass());
  for (const std::string& key : old) BK_TRY_VOID(store::delete_repository_key(store, key));
  return {};
}

}  // namespace bk::pack_index
