#include "engine/pack_index/record_load.hpp"

#include <algorithm>

#include "engine/pack/pack_key.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/pack_index/shard_io.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/util/byte_text.hpp"
#include "platform/file_system.hpp"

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

// Loads the local shard `name` of `folder` into `loaded`.
Status load_local_shard(const platform::Folder& folder, const std::string& id, const std::string& name,
                        const crypto::RepositoryKeys* keys, LoadedLocations& loaded) {
  platform::File file = BK_TRY(folder.open_file(name, {}));
  if (!keys) {
    LocalShardFile shard = BK_TRY(open_local_durable_index_shard(id, std::move(file)));
    return load_durable_index_records(shard, loaded);
  }
  Bytes stored = BK_TRY(platform::read_to_end(file));
  BK_TRY_VOID(check_durable_index_shard_identity(id, stored));
  Bytes text = BK_TRY(open_durable_index_shard_bytes(keys, std::move(stored)));
  return load_durable_index_records(as_text(text), loaded);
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
                                                        const std::filesystem::path& folder,
                                                        platform::FileSystem& files) {
  if (!files.status_following(folder)) return LocationMap{};
  platform::Folder opened = BK_TRY(files.open_folder(folder, platform::LinkAtEnd::Follow));
  LoadedLocations loaded;
  Status failed;
  auto listed = opened.list([&](const platform::FolderEntry& entry) {
    failed = [&]() -> Status {
      auto id = BK_TRY(parse_local_durable_index_shard_name(folder / entry.name));
      if (id) BK_TRY_VOID(load_local_shard(opened, *id, entry.name, keys, loaded));
      return {};
    }();
    return failed.has_value();
  });
  BK_TRY_VOID(failed);
  if (!listed) return fail(listed.error());
  const std::filesystem::path parent = folder.parent_path();
  PackPresence present = [&](const std::string& pack_id) -> Result<bool> {
    if (parent.empty()) return false;
    auto relative = pack::pack_key(pack_id);
    if (!relative) return false;
    auto st = files.status_following(parent / *relative);
    return st && st->kind != platform::EntryKind::Folder;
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
