// Reading blobs by location from every kind of pack, coalesced range reads of
// plaintext packs, the per-pack blob checks, stored pack checks with the
// cleanup's hold-back, and recovery of blob references from packs.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/pack/pack_file.hpp"
#include "engine/pack_index/coalesced_reads.hpp"
#include "engine/pack_index/pack_blob_reads.hpp"
#include "engine/pack_index/stored_pack_checks.hpp"
#include "engine/store/object_reads.hpp"
#include "index_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::pack_index {
namespace {

using namespace test;
using pack::test::memory_store;

BlobLocation location_of(const PackIndexRecord& r, std::size_t i) {
  const BlobRef& b = r.blobs[i];
  return {std::make_shared<const std::string>(r.pack_id), b.offset, b.len, b.uncompressed_len, b.compression,
          b.frame_file_offset, b.frame_len};
}

TEST(BlobReads, EveryPackKindByLocation) {
  auto context = bk::test::make_test_context();
  const auto blobs = pack::test::mixed_blobs();
  struct Kind {
    const char* name;
    bool encrypted;
    std::uint32_t format;
  };
  for (Kind k : {Kind{"plaintext v2", false, 2}, Kind{"sealed v2", true, 2}, Kind{"v3", true, 3}}) {
    SCOPED_TRACE(k.name);
    store::RepoStore s = memory_store(*context, k.encrypted, k.format);
    PackIndexRecord r = store_pack(s, blobs);
    UncachedPackReaders readers;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      BlobLocation loc = location_of(r, i);
      auto cached = read_blob_from_cached_pack(s, readers, blobs[i].hash, loc);
      ASSERT_TRUE(cached) << cached.error().to_string();
      EXPECT_TRUE(*cached == blobs[i].content);
      EXPECT_TRUE(*read_blob_without_cache(s, loc, blobs[i].hash) == blobs[i].content);
      // A version-3 blob whose location lacks the frame is found through the segment index.
      loc.frame_len = loc.frame_file_offset = 0;
      if (k.format == 3) {
        EXPECT_TRUE(*read_blob_without_cache(s, loc, blobs[i].hash) == blobs[i].content);
      }
    }
    // Asking for the wrong blob at a location.
    BlobLocation loc = location_of(r, 1);
    auto wrong = read_blob_without_cache(s, loc, blobs[0].hash);
    ASSERT_FALSE(wrong);
    if (k.format == 3) {
      EXPECT_TRUE(wrong.error().is_user(ErrorKind::RepoCorrupt));  // the locator points at another blob
    } else {
      EXPECT_EQ(wrong.error().to_string(),
                "blob hash mismatch: expected " + blobs[0].hash + ", got " + blobs[1].hash);
      EXPECT_EQ(read_blob_from_cached_pack(s, readers, blobs[0].hash, loc).error().to_string(),
                "chunk hash mismatch: expected " + blobs[0].hash + ", got " + blobs[1].hash);
    }
  }
}

// Collects what a restore would write.
class CollectingSink final : public ByteSink {
 public:
  Result<std::size_t> write(ByteView bytes) override {
    std::size_t n = std::min<std::size_t>(bytes.size(), 1000);  // partial writes
    out.insert(out.end(), bytes.begin(), bytes.begin() + n);
    return n;
  }
  Bytes out;
};

TEST(CoalescedReads, OneRangeServesARun) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, false);
  std::vector<TestBlob> blobs;
  for (std::uint32_t i = 0; i < 5; ++i) blobs.push_back(pack::test::make_blob(pack::test::content_of(3000, i, i % 2), true));
  PackIndexRecord r = store_pack(s, blobs);
  std::vector<BlobRequest> run;
  Bytes expected;
  for (std::size_t i = 1; i < 4; ++i) {
    run.push_back({blobs[i].hash, location_of(r, i)});
    expected.insert(expected.end(), blobs[i].content.begin(), blobs[i].content.end());
  }
  auto& stats = store::repository_range_read_stats(s);
  std::uint64_t reads = stats.pack_reads.load(), bytes = stats.pack_bytes.load();
  BlobCache cache(1 << 20);
  CollectingSink sink;
  auto total = read_coalesced_pack_range(s, run, sink, &cache);
  ASSERT_TRUE(total) << total.error().to_string();
  EXPECT_EQ(*total, expected.size());
  EXPECT_TRUE(sink.out == expected);
  EXPECT_EQ(stats.pack_reads.load() - reads, 1u);
  EXPECT_EQ(stats.pack_bytes.load() - bytes, run.back().location.offset + run.back().location.len - run[0].location.offset);
  // Held entirely by the cache: no read at all.
  CollectingSink again;
  ASSERT_TRUE(read_coalesced_pack_range(s, run, again, &cache));
  EXPECT_EQ(stats.pack_reads.load() - reads, 1u);
  EXPECT_TRUE(again.out == expected);

  std::unordered_map<std::string, Bytes> prefetched;
  ASSERT_TRUE(prefetch_coalesced_pack_range(s, run, prefetched));
  EXPECT_EQ(prefetched.size(), 3u);
  EXPECT_TRUE(prefetched.at(blobs[2].hash) == blobs[2].content);

  // A blob that does not hash to its request is never written.
  std::vector<BlobRequest> bad = run;
  bad[1].hash = blobs[0].hash;
  CollectingSink partial;
  auto failed = read_coalesced_pack_range(s, bad, partial, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_user(ErrorKind::RepoCorrupt));
  EXPECT_EQ(partial.out.size(), blobs[1].content.size());
  std::vector<BlobRequest> short_id = run;
  short_id[0].location.pack_id = std::make_shared<const std::string>(std::string(63, 'a'));
  EXPECT_EQ(read_coalesced_pack_range(s, short_id, partial, nullptr).error().to_string(),
            "invalid pack id: " + std::string(63, 'a'));
  std::vector<BlobRequest> reversed{run[2], run[0]};
  EXPECT_EQ(read_coalesced_pack_range(s, reversed, partial, nullptr).error().to_string(),
            "invalid coalesced pack range");

  bool stop = false;
  HashingSink hashing([&] { return stop; });
  ASSERT_TRUE(read_coalesced_pack_range(s, run, hashing, nullptr));
  EXPECT_EQ(hashing.digest(), Blake3::hash(expected));
  stop = true;
  EXPECT_EQ(read_coalesced_pack_range(s, run, hashing, nullptr).error().to_string(), "io error: the scan was asked to stop");
}

TEST(PackBlobChecks, IssuesInsteadOfFailures) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, false);
  TestBlob a = small_blob(1), b = small_blob(2);
  // The pack lists blob `a` twice and a blob whose bytes are not what its hash says.
  pack::PackBuilder builder = pack::test::builder_of({a, b, a});
  builder.entries[1].hash = std::string(64, 'c');
  auto written = pack::write_pack_v2(std::move(builder), s);
  ASSERT_TRUE(written);
  auto loaded = pack::load_pack_reader(s, written->pack_id, true, pack::unlimited_parse_budget());
  ASSERT_TRUE(loaded);
  std::vector<std::string> wanted{std::string(64, 'd'), a.hash, std::string(64, 'c')};
  std::vector<BlobIssue> issues;
  verify_pack_blobs(loaded->reader, wanted, issues, nullptr);
  EXPECT_EQ(issues, (std::vector<BlobIssue>{{std::string(64, 'c'), b.hash},
                                            {std::string(64, 'd'), "blob not found in pack trailer"}}));
  issues.clear();
  verify_pack_blobs(loaded->reader, {}, issues, nullptr);
  EXPECT_TRUE(issues.empty());

  // Rebuilding a file's hash opens each pack once.
  PackIndexRecord r{written->pack_id, {}};
  LocationMap locations{{a.hash, location_of(store_pack(s, {a, b}), 0)}};
  PackIndexRecord other = store_pack(s, {b});
  locations.emplace(b.hash, location_of(other, 0));
  std::vector<pack::ChunkRef> chunks{{a.hash, 0}, {b.hash, 0}, {a.hash, 0}};
  std::uint64_t reads = store::repository_read_stats(s).pack_objects.load();
  Blake3 hasher;
  auto fed = hash_file_from_blobs(s, locations, "packs", chunks, hasher);
  ASSERT_TRUE(fed) << fed.error().to_string();
  EXPECT_EQ(*fed, 2 * a.content.size() + b.content.size());
  EXPECT_EQ(store::repository_read_stats(s).pack_objects.load() - reads, 2u);
  chunks.push_back({std::string(64, 'f'), 0});
  EXPECT_EQ(hash_file_from_blobs(s, locations, "packs", chunks, hasher).error().to_string(),
            "not found: blob " + std::string(64, 'f'));
}

TEST(StoredPackChecks, VerifyHoldBackAndRecover) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  store::RepoStore s = pack::test::local_store(*context, dir.path(), false);
  PackIndexRecord good = store_pack(s, {small_blob(1), small_blob(2)});
  PackIndexRecord cut = store_pack(s, {small_blob(3)});
  PackIndexRecord gone = store_pack(s, {small_blob(4)});
  PackIndexRecord untouched = store_pack(s, {small_blob(5)});
  auto cut_path = *store::local_path_of_repository_key(s, *pack::pack_key(cut.pack_id));
  std::filesystem::resize_file(cut_path, std::filesystem::file_size(cut_path) - 1);
  remove_object(s, *pack::pack_key(gone.pack_id));

  EXPECT_TRUE(verify_stored_pack(s, good.pack_id));
  EXPECT_TRUE(verify_stored_pack(s, cut.pack_id)
                  .error()
                  .to_string()
                  .starts_with("stored pack identity mismatch: key declares " + cut.pack_id + ", stored bytes hash to "));
  EXPECT_EQ(verify_stored_pack(s, std::string(64, 'A')).error().to_string(),
            "invalid stored pack identity " + std::string(64, 'A'));

  CleanupPlan plan;
  for (const auto* r : {&good, &cut, &gone}) plan.packs.push_back({r->pack_id, PackActionKind::Rewrite, "small"});
  plan.packs.push_back({untouched.pack_id, PackActionKind::None});
  std::vector<std::string> logged;
  ASSERT_TRUE(cleanup_damaged_packs(plan, s, [&](std::string_view label, std::string_view text) {
    EXPECT_EQ(label, "cleanup_damaged_pack");
    logged.emplace_back(text);
  }));
  EXPECT_TRUE(plan.packs[0].verified);
  EXPECT_EQ(plan.held_back, (std::vector<std::string>{cut.pack_id, gone.pack_id}));
  EXPECT_TRUE(plan.packs[1].held_back && plan.packs[1].action == PackActionKind::None);
  EXPECT_FALSE(plan.packs[3].verified);  // nothing planned: never read
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].starts_with("cleanup kept pack " + cut.pack_id +
                                    " because it could not be read: stored pack identity mismatch"))
      << logged[0];

  auto refs = recover_pack_blob_refs(s, good.pack_id);
  ASSERT_TRUE(refs);
  EXPECT_EQ(*refs, good.blobs);
  EXPECT_EQ(pack_and_parity_keys(std::vector<std::string>{good.pack_id, "x"}).size(), 5u);
  EXPECT_EQ(parity_shard_paths(good.pack_id)[3], "parity/packs/" + good.pack_id.substr(0, 2) + "/" +
                                                     good.pack_id.substr(2, 2) + "/" + good.pack_id + "/manifest.json");
}

// Pack files of a local folder are opened through the repository's bound
// folder. A fan-out folder swapped for a link to an intact copy outside the
// repository, or a named pipe in a pack's place, fails at once with a clear
// error: nothing outside is read and nothing waits on the pipe.
TEST(StoredPackChecks, SwappedFolderAndNamedPipeAreRefusedPromptly) {
  auto context = bk::test::make_test_context();
  namespace fs = std::filesystem;
  bk::test::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  store::RepoStore s = pack::test::local_store(*context, root / "repo", false);
  PackIndexRecord stored = store_pack(s, {small_blob(1), small_blob(2)});
  const std::string key = *pack::pack_key(stored.pack_id);
  const fs::path pack = root / "repo" / key;
  const fs::path fan = pack.parent_path().parent_path();  // packs/<aa>
  auto expect_refused = [&](const std::string& text) {
    auto loaded = pack::load_pack_reader(s, stored.pack_id, false, pack::unlimited_parse_budget());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().to_string(), text);
    auto verified = verify_stored_pack(s, stored.pack_id);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().to_string(), text);
  };

  fs::create_directories(root / "outside");
  fs::rename(fan, root / "outside" / fan.filename());
  fs::create_directory_symlink(root / "outside" / fan.filename(), fan);
  expect_refused("io error: directory component is a reparse point or non-directory");

  fs::remove(fan);
  fs::rename(root / "outside" / fan.filename(), fan);
  ASSERT_TRUE(verify_stored_pack(s, stored.pack_id));
  fs::remove(pack);
  ASSERT_EQ(::mkfifo(pack.c_str(), 0600), 0);
  expect_refused("io error: file component is a reparse point or non-file");
}

TEST(StoredPackChecks, RecoveryInAVersionThreeRepository) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, true, 3);
  PackIndexRecord v3 = store_pack(s, pack::test::mixed_blobs());
  auto refs = recover_pack_blob_refs(s, v3.pack_id);
  ASSERT_TRUE(refs) << refs.error().to_string();
  EXPECT_EQ(*refs, v3.blobs);
  // A sealed version-2 pack in the same repository is read as version 2.
  store::RepoStore v2_writer = s;
  v2_writer.writer_pack_format = 2;
  PackIndexRecord v2 = store_pack(v2_writer, {small_blob(1)});
  refs = recover_pack_blob_refs(s, v2.pack_id);
  ASSERT_TRUE(refs) << refs.error().to_string();
  EXPECT_EQ(*refs, v2.blobs);
  // Deletes of keyed version-3 packs are trusted unread.
  CleanupPlan plan;
  plan.packs.push_back({std::string(64, '0'), PackActionKind::Delete});
  ASSERT_TRUE(cleanup_damaged_packs(plan, s));
  EXPECT_TRUE(plan.packs[0].verified);
}

}  // namespace
}  // namespace bk::pack_index
