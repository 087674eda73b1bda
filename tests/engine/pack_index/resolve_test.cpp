// Resolving the blobs a restore needs through the durable pack index: a large
// repository resolved whole, a damaged shard answered from the stored packs
// (with the rebuild marker), a deleted pack's blobs reported missing after one
// further pass over the shards, and the rules of single resolutions.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>

#include "engine/pack_index/pack_blob_reads.hpp"
#include "engine/pack_index/required.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "engine/store/repo_store.hpp"
#include "index_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::pack_index {
namespace {

using namespace test;

struct Repository {
  store::RepoStore store;
  std::vector<PackIndexRecord> records;  // one per pack
  std::vector<std::string> shards;       // shard id of each pack's record
  IdentitySet all;
  std::unordered_map<std::string, std::string> pack_of;  // blob → pack id
};

Repository make_repository(store::RepoStore s, std::size_t packs, std::size_t blobs_per_pack) {
  Repository r{std::move(s), {}, {}, {}, {}};
  for (std::size_t p = 0; p < packs; ++p) {
    std::vector<TestBlob> blobs;
    for (std::size_t b = 0; b < blobs_per_pack; ++b) blobs.push_back(small_blob(p * blobs_per_pack + b));
    PackIndexRecord record = store_pack(r.store, blobs);
    for (const auto& b : record.blobs) {
      r.all.insert(b.hash);
      r.pack_of[b.hash] = record.pack_id;
    }
    r.shards.push_back(write_shard(r.store, {record}));
    r.records.push_back(std::move(record));
  }
  return r;
}

std::uint64_t index_reads(const store::RepoStore& s) { return store::repository_read_stats(s).index_objects.load(); }

TEST(RequiredBlobs, LargeRepositoryDamagedShardAndDeletedPack) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  Repository repo = make_repository(pack::test::memory_store(*context, false), 1000, 100);
  ASSERT_EQ(repo.all.size(), 100000u);

  auto resolved = resolve_required_blobs(repo.store, repo.all);
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  ASSERT_EQ(resolved->size(), repo.all.size());
  for (const auto& [hash, loc] : *resolved) ASSERT_EQ(*loc.pack_id, repo.pack_of.at(hash));
  // A location is good for reading the blob.
  const auto& [some_hash, some_loc] = *resolved->begin();
  ASSERT_TRUE(read_blob_without_cache(repo.store, some_loc, some_hash));

  // A pack deleted: its blobs are missing (and only those), found after one
  // more pass over the shards for all of them, not one per blob.
  const PackIndexRecord& lost = repo.records[10];
  remove_object(repo.store, *pack::pack_key(lost.pack_id));
  std::uint64_t before = index_reads(repo.store);
  resolved = resolve_required_blobs(repo.store, repo.all);
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_LE(index_reads(repo.store) - before, 2 * repo.shards.size());
  IdentitySet missing;
  for (const auto& id : repo.all)
    if (!resolved->contains(id)) missing.insert(id);
  IdentitySet expected;
  for (const auto& b : lost.blobs) expected.insert(b.hash);
  EXPECT_EQ(missing, expected);
  EXPECT_FALSE(object_exists(repo.store, std::string(kDurableIndexRebuildMarker)));

  // A shard damaged: the blobs it placed come from the stored packs instead,
  // the index is marked for rebuild and the skipped shard is reported once.
  const std::string damaged = shard_key(repo.shards[20]);
  overwrite(repo.store, damaged, "[]");
  ::testing::internal::CaptureStderr();
  resolved = resolve_required_blobs(repo.store, repo.all);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_EQ(resolved->size(), repo.all.size() - expected.size());
  for (const auto& b : repo.records[20].blobs) EXPECT_EQ(*resolved->at(b.hash).pack_id, repo.records[20].pack_id);
  EXPECT_TRUE(object_exists(repo.store, std::string(kDurableIndexRebuildMarker)));
  EXPECT_NE(warnings.find("[brightkeeper] WARN: 1 backup index file(s) could not be read and were skipped; first: " +
                          damaged + ": durable pack-index shard identity mismatch: filename declares " +
                          repo.shards[20]),
            std::string::npos)
      << warnings;

  // While the memory is current the damaged shard is neither read nor reported
  // again, and packs already scanned are not read again.
  remove_object(repo.store, std::string(kDurableIndexRebuildMarker));
  before = index_reads(repo.store);
  std::uint64_t packs_before = store::repository_read_stats(repo.store).pack_objects.load();
  ::testing::internal::CaptureStderr();
  resolved = resolve_required_blobs(repo.store, repo.all);
  warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->size(), repo.all.size() - expected.size());
  EXPECT_EQ(warnings, "");
  EXPECT_FALSE(object_exists(repo.store, std::string(kDurableIndexRebuildMarker)));
  EXPECT_LT(index_reads(repo.store) - before, repo.shards.size());
  EXPECT_EQ(store::repository_read_stats(repo.store).pack_objects.load(), packs_before);

  // After 600 seconds without use it is reported again.
  age_durable_index_scan_cache(*context, std::chrono::seconds(601));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(resolve_required_blobs(repo.store, repo.all));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("backup index file(s) could not be read"), std::string::npos);
  EXPECT_TRUE(object_exists(repo.store, std::string(kDurableIndexRebuildMarker)));
}

// Index shards of a local folder are streamed from files opened through the
// repository's bound folder: a named pipe in a shard's place stops the
// resolution at once with a clear error instead of waiting on it.
TEST(RequiredBlobs, NamedPipeInAShardsPlaceIsRefusedPromptly) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  bk::test::TempDir dir;
  store::RepoStore s = pack::test::local_store(*context, dir.path(), false);
  TestBlob blob = small_blob(1);
  std::string id = write_shard(s, {store_pack(s, {blob})});
  auto path = *store::local_path_of_repository_key(s, shard_key(id));
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto resolved = resolve_required_blobs(s, IdentitySet{blob.hash});
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().to_string(), "io error: file component is a reparse point or non-file");
}

TEST(RequiredBlobs, FirstLocationWinsAndDeletedFirstPackFallsThrough) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  bk::test::TempDir dir;
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local folder (streamed shards)" : "memory (parallel batches)");
    store::RepoStore s =
        local ? pack::test::local_store(*context, dir.path(), false) : pack::test::memory_store(*context, false);
    TestBlob shared = small_blob(1), only_first = small_blob(2), other = small_blob(3);
    PackIndexRecord first = store_pack(s, {shared, only_first});
    PackIndexRecord second = store_pack(s, {other, shared});
    write_shard(s, {first});
    write_shard(s, {second});
    IdentitySet wanted{shared.hash, only_first.hash, other.hash};
    // Listing order decides which record comes first; find the one that does.
    auto resolved = resolve_required_blobs(s, wanted);
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->size(), 3u);
    std::string winner = *resolved->at(shared.hash).pack_id;
    const PackIndexRecord& loser = winner == first.pack_id ? second : first;
    // The winner deleted: its shared blob resolves to the other pack, its own blob is missing.
    remove_object(s, *pack::pack_key(winner));
    resolved = resolve_required_blobs(s, wanted);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved->at(shared.hash).pack_id, loser.pack_id);
    EXPECT_EQ(resolved->size(), 2u);
    auto one = resolve_blobs_from_durable_index(s, shared.hash);
    ASSERT_TRUE(one);
    ASSERT_TRUE(one->has_value());
    EXPECT_EQ(*(*one)->pack_id, loser.pack_id);
    std::string lost = winner == first.pack_id ? only_first.hash : other.hash;
    EXPECT_FALSE(resolve_blobs_from_durable_index(s, lost)->has_value());
    EXPECT_FALSE(resolved->contains(lost));
  }
}

TEST(RequiredBlobs, RequestRulesAndCancellation) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord record = store_pack(s, {small_blob(1)});
  write_shard(s, {record});
  write_shard(s, {store_pack(s, {small_blob(2)})});

  EXPECT_TRUE(resolve_required_blobs(s, {})->empty());
  for (std::string bad : {std::string(64, 'A'), std::string(63, 'a')}) {
    EXPECT_EQ(resolve_required_blobs(s, {bad}).error().to_string(), "restore requested a noncanonical blob identity " + bad);
    EXPECT_EQ(resolve_blobs_from_durable_index(s, bad).error().to_string(),
              "restore requested a noncanonical blob identity " + bad);
  }
  auto cancelled = resolve_required_blobs(s, {record.blobs[0].hash}, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_user(ErrorKind::Cancelled));
  EXPECT_EQ(cancelled.error().to_string(), "the backup index read was cancelled");
  // A wanted blob that no shard places is simply missing; without a damaged shard no pack is scanned.
  std::uint64_t packs_before = store::repository_read_stats(s).pack_objects.load();
  auto absent = resolve_required_blobs(s, {std::string(64, 'e')});
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->empty());
  EXPECT_EQ(store::repository_read_stats(s).pack_objects.load(), packs_before);
}

TEST(RequiredBlobs, MisplacedShardNamesCountAsDamaged) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  store::RepoStore s = pack::test::memory_store(*context, false);
  TestBlob blob = small_blob(7);
  PackIndexRecord record = store_pack(s, {blob});
  std::string id = write_shard(s, {record});
  // The only shard is moved one folder deeper, and notes are put beside it.
  Bytes bytes = *store::read_repository_object(s, shard_key(id));
  remove_object(s, shard_key(id));
  overwrite(s, "index/sub/" + id + ".json", std::string(bytes.begin(), bytes.end()));
  overwrite(s, "index/notes.txt", "x");
  ::testing::internal::CaptureStderr();
  auto resolved = resolve_required_blobs(s, {blob.hash});
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_EQ(*resolved->at(blob.hash).pack_id, record.pack_id);  // found in the pack itself
  EXPECT_NE(warnings.find("first: index/sub/" + id + ".json: durable pack-index shard is not directly beneath index/"),
            std::string::npos)
      << warnings;
}

TEST(RequiredBlobs, EncryptedVersionThreeRepository) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  Repository repo = make_repository(pack::test::memory_store(*context, true, 3), 20, 5);
  auto resolved = resolve_required_blobs(repo.store, repo.all);
  ASSERT_TRUE(resolved);
  ASSERT_EQ(resolved->size(), repo.all.size());
  for (const auto& [hash, loc] : *resolved) {
    EXPECT_GT(loc.frame_len, 0u);
    auto blob = read_blob_without_cache(repo.store, loc, hash);
    ASSERT_TRUE(blob) << blob.error().to_string();
  }
  // A damaged shard: the version-3 packs are scanned for the blobs it placed.
  overwrite(repo.store, shard_key(repo.shards[3]), "garbage");
  ::testing::internal::CaptureStderr();
  resolved = resolve_required_blobs(repo.store, repo.all);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->size(), repo.all.size());
  const auto& b = repo.records[3].blobs[0];
  EXPECT_EQ(resolved->at(b.hash).frame_file_offset, b.frame_file_offset);
  EXPECT_EQ(resolved->at(b.hash).frame_len, b.frame_len);
}

}  // namespace
}  // namespace bk::pack_index
