// Durable pack-index shards: which keys and file names are shards, writing and
// reading them (plaintext and sealed), the strict and folder loaders with the
// rule that picks one location for a blob several packs hold, the tolerant
// full load, and replacing the whole index with one shard.

#include <gtest/gtest.h>

#include "engine/pack_index/full_load.hpp"
#include "engine/pack_index/record_load.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "engine/pack_index/shard_failures.hpp"
#include "engine/pack_index/shard_keys.hpp"
#include "engine/record/record.hpp"
#include "index_test_support.hpp"
#include "platform/os_error.hpp"
#include "support/faulty_file_system.hpp"
#include "support/forwarding_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

#include <thread>

namespace bk::pack_index {
namespace {

using namespace test;

const std::string kId = std::string(63, 'a') + "1";

TEST(ShardKeys, RecognisesShardsAndRefusesMisplacedOnes) {
  struct Case {
    std::string key;
    std::string result;  // "" skipped, "ok" a shard, else the error
  };
  const std::string upper = std::string(64, 'A') + ".json";
  for (const auto& c : std::vector<Case>{
           {"index/", ""},
           {"index/notes.txt", ""},
           {"index/.tmp-" + kId + ".json", ""},
           {"index/abc.jso", ""},
           {"index/.json", "durable pack-index shard has noncanonical content identity .json"},
           {"index/" + kId + ".json", "ok"},
           {"index/" + upper, "durable pack-index shard has noncanonical content identity " + upper},
           {"index/abc.json", "durable pack-index shard has noncanonical content identity abc.json"},
           {"index/sub/" + kId + ".json",
            "durable pack-index shard is not directly beneath index/: index/sub/" + kId + ".json"},
           {kId + ".json", "durable pack-index shard is not directly beneath index/: " + kId + ".json"},
       }) {
    auto r = check_durable_index_shard_key(c.key);
    std::string got = !r ? r.error().to_string() : *r ? "ok" : "";
    EXPECT_EQ(got, c.result) << c.key;
    if (r && *r) {
      EXPECT_EQ((*r)->key, c.key);
      EXPECT_EQ((*r)->id, kId);
    }
  }
  EXPECT_TRUE(is_durable_index_shard_candidate("x/index/a.json"));
  EXPECT_FALSE(is_durable_index_shard_candidate("index/.tmp-a.json"));
  EXPECT_EQ(durable_index_shard_id("index/x.json").error().to_string(), "invalid durable pack-index shard key index/x.json");
  EXPECT_EQ(*parse_local_durable_index_shard_name("/f/" + kId + ".json"), std::optional(kId));
  EXPECT_FALSE(*parse_local_durable_index_shard_name("/f/.tmp-" + kId + ".json"));
  EXPECT_EQ(parse_local_durable_index_shard_name("/f/\xff.json").error().to_string(),
            "non-UTF-8 pack-index shard: /f/\xff.json");
}

TEST(Shards, WriteReadAndIdentity) {
  auto context = bk::test::make_test_context();
  for (bool encrypted : {false, true}) {
    store::RepoStore s = pack::test::memory_store(*context, encrypted);
    PackIndexRecord record = store_pack(s, {small_blob(1), small_blob(2)});
    std::string id = write_shard(s, {record});
    Bytes stored = *store::read_repository_object(s, shard_key(id));
    EXPECT_EQ(to_hex(Blake3::hash(stored)), id);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4) == "FWE1", encrypted);
    auto text = read_durable_index_shard(s, shard_key(id));
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(std::string(text->begin(), text->end()).substr(0, 12), R"([{"pack_id":)");
    if (!encrypted) {
      EXPECT_EQ(write_shard(s, {record}), id);  // written again: the same object
    }

    // Valid JSON under a name it does not hash to fails the identity check.
    overwrite(s, shard_key(id), "[]");
    EXPECT_EQ(read_durable_index_shard(s, shard_key(id)).error().to_string(),
              "durable pack-index shard identity mismatch: filename declares " + id + ", stored bytes hash to " +
                  to_hex(Blake3::hash(std::string_view("[]"))));
  }
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord bad{std::string(64, 'B'), {}};
  EXPECT_EQ(write_durable_index_shard(s, {&bad, 1}).error().to_string(),
            "durable pack index contains noncanonical pack identity " + std::string(64, 'B'));
  EXPECT_TRUE(store::list_repository_keys(s, "index/")->empty());
}

// A blob placed in two packs; only `present` (if any) is stored.
struct TwoPacks {
  store::RepoStore store;
  TestBlob blob;
  PackIndexRecord low, high;  // by pack id
};

TwoPacks two_packs(store::RepoStore s) {
  TestBlob blob = small_blob(42);
  PackIndexRecord a = store_pack(s, {blob, small_blob(1)});
  PackIndexRecord b = store_pack(s, {small_blob(2), blob});
  if (b.pack_id < a.pack_id) std::swap(a, b);
  return {std::move(s), blob, a, b};
}

TEST(ShardLoaders, OneLocationPerBlobByPackPresence) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  for (bool high_first : {false, true}) {
    TwoPacks t = two_packs(pack::test::memory_store(*context, false));
    // Shard order does not matter: the pack whose id sorts first wins while present.
    write_shard(t.store, {high_first ? t.high : t.low});
    write_shard(t.store, {high_first ? t.low : t.high});
    for (auto load : {load_durable_pack_index_strict, load_durable_pack_index}) {
      auto map = load(t.store);
      ASSERT_TRUE(map) << map.error().to_string();
      EXPECT_EQ(*map->at(t.blob.hash).pack_id, t.low.pack_id);
      EXPECT_EQ(map->size(), 3u);
    }
    remove_object(t.store, *pack::pack_key(t.low.pack_id));
    EXPECT_EQ(*load_durable_pack_index(t.store)->at(t.blob.hash).pack_id, t.high.pack_id);
    EXPECT_EQ(*load_durable_pack_index_strict(t.store)->at(t.blob.hash).pack_id, t.high.pack_id);
    remove_object(t.store, *pack::pack_key(t.high.pack_id));
    EXPECT_EQ(*load_durable_pack_index(t.store)->at(t.blob.hash).pack_id, t.low.pack_id);
  }
  // The same blob twice in one pack: the first location stays, nothing is asked.
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord r = store_pack(s, {small_blob(5)});
  PackIndexRecord twice = r;
  twice.blobs.push_back(r.blobs[0]);
  twice.blobs.back().offset = 0;
  write_shard(s, {twice});
  remove_object(s, *pack::pack_key(r.pack_id));
  EXPECT_EQ(load_durable_pack_index(s)->at(r.blobs[0].hash), (BlobLocation{std::make_shared<const std::string>(r.pack_id),
                                                                            0, r.blobs[0].len, r.blobs[0].len,
                                                                            BlobCompression::None, 0, 0}));
}

TEST(ShardLoaders, StrictLoadersFailOnADamagedShardTheFullLoadScansPacks) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord kept = store_pack(s, {small_blob(1)});
  PackIndexRecord lost = store_pack(s, {small_blob(2), small_blob(3)});
  write_shard(s, {kept});
  std::string damaged = write_shard(s, {lost});
  overwrite(s, shard_key(damaged), "[{}]");
  EXPECT_FALSE(load_durable_pack_index_strict(s));
  EXPECT_FALSE(list_durable_pack_index_records(s));

  ::testing::internal::CaptureStderr();
  auto map = load_durable_pack_index(s);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(map) << map.error().to_string();
  EXPECT_EQ(map->size(), 3u);
  EXPECT_EQ(*map->at(lost.blobs[1].hash).pack_id, lost.pack_id);
  EXPECT_NE(warnings.find("1 backup index file(s) could not be read and were skipped"), std::string::npos);
  EXPECT_TRUE(object_exists(s, std::string(kDurableIndexRebuildMarker)));
  // A second full load with the same listing does not report again.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(load_durable_pack_index(s));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A stored pack whose trailer cannot be read is counted, and the load still succeeds.
  overwrite(s, *pack::pack_key(store_pack(s, {small_blob(9)}).pack_id), "not a pack at all, not at all, no");
  ::testing::internal::CaptureStderr();
  map = load_durable_pack_index(s);
  warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(map);
  EXPECT_NE(warnings.find("[brightkeeper] WARN: 1 pack(s) could not be read while looking for data the backup index "
                          "did not place"),
            std::string::npos)
      << warnings;
}

TEST(ShardFailures, OnlyDamagedDataIsRecordedTheRestEndsThePass) {
  enum Outcome { Skip, Damaged, Stop };
  const EngineError eio = platform::io_error_from_errno(EIO);
  struct Case {
    const char* name;
    EngineError error;
    Outcome outcome;
  } cases[] = {
      {"vanished in the local folder", platform::io_error_from_errno(ENOENT), Skip},
      {"vanished at another back end", EngineError::not_found("index/x.json"), Skip},
      {"vanished behind the store", EngineError::user(ErrorKind::NotFound, "object not found: index/x.json"), Skip},
      {"bad JSON", EngineError::json("expected value at line 1 column 1"), Damaged},
      {"broken record rules", EngineError::other(ErrorCode::Corruption, "identity mismatch"), Damaged},
      {"a seal that does not open", EngineError::user(ErrorKind::RepoCorrupt, "sealed"), Damaged},
      {"invalid bytes", IoError::custom(IoKind::InvalidData, "bad frame"), Damaged},
      {"a failing disk", eio, Stop},
      {"a failing disk told by the listing",
       io_failure("Could not completely list repository prefix /r/index", platform::io_error_from_errno(EIO)), Stop},
      {"access refused, with context", io_failure("could not read", platform::io_error_from_errno(EACCES)), Stop},
      {"a lost network share", io_failure("could not read", platform::io_error_from_windows_code(64)), Stop},
      {"a plain message", EngineError::other("the scan stopped"), Stop},
      {"cancelled", EngineError::user(ErrorKind::Cancelled, "cancelled"), Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShardReadFailures failures;
    Status r = record_shard_read_failure(failures, "index/x.json", c.error);
    EXPECT_EQ(r.has_value(), c.outcome != Stop);
    if (!r) {
      EXPECT_EQ(r.error().debug_string(), c.error.debug_string());
    }
    EXPECT_EQ(failures.keys.size(), c.outcome == Damaged ? 1u : 0u);
    EXPECT_EQ(is_unreadable_data_error(c.error), c.outcome != Stop);
  }
}

// Shard reads fail with the I/O error a folder listing reports (context added).
class FailingShardReads final : public bk::test::ForwardingBackend {
 public:
  Result<Bytes> read(const std::string& k, std::uint64_t limit) const override {
    if (failing && k.starts_with("index/"))
      return fail(io_failure("Could not read " + k, platform::io_error_from_errno(EIO)));
    return inner->read(k, limit);
  }
  bool failing = false;
};

TEST(ShardLoaders, AFailureToReadAShardEndsTheFullLoadWithThatFailure) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  auto backend = std::make_shared<FailingShardReads>();
  store::RepoStore s = pack::test::store_over(*context, backend, false);
  write_shard(s, {store_pack(s, {small_blob(1)})});
  backend->failing = true;
  ::testing::internal::CaptureStderr();
  auto map = load_durable_pack_index(s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().os_error(), 1117);
  EXPECT_TRUE(map.error().to_string().starts_with("Could not read index/")) << map.error().to_string();
  EXPECT_FALSE(object_exists(s, std::string(kDurableIndexRebuildMarker)));
}

TEST(ShardLoaders, RecordRulesInTheMiddleOfAShard) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord good = store_pack(s, {small_blob(1)});
  PackIndexRecord bad{"nope", {}};
  std::string text = R"([)" + record::to_json(good) + "," + record::to_json(bad) + "]";
  std::string id = to_hex(Blake3::hash(text));
  overwrite(s, shard_key(id), text);
  ::testing::internal::CaptureStderr();
  auto map = load_durable_pack_index(s);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->contains(good.blobs[0].hash));  // records before the broken one stay applied
  EXPECT_NE(warnings.find("durable pack index contains noncanonical pack identity nope"), std::string::npos);
  EXPECT_EQ(load_durable_pack_index_strict(s).error().to_string(),
            "durable pack index contains noncanonical pack identity nope");
}

TEST(ShardLoaders, LocalFolder) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  bk::test::TempDir dir;
  auto keys = pack::test::test_keys();
  EXPECT_TRUE(load_durable_pack_index_from_folder(nullptr, dir / "absent", platform::default_file_system())->empty());
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    const auto* k = encrypted ? keys.get() : nullptr;
    auto root = dir / (encrypted ? "sealed" : "plain");
    TwoPacks t = two_packs(pack::test::local_store(*context, root, encrypted));
    auto index = root / "index";
    ASSERT_TRUE(write_durable_index_shard_to_folder(k, index, std::vector{t.high}, platform::default_file_system()));
    ASSERT_TRUE(write_durable_index_shard_to_folder(k, index, std::vector{t.low}, platform::default_file_system()));
    bk::test::write_file(index / "notes.txt", "not a shard");
    EXPECT_EQ(*load_durable_pack_index_from_folder(k, index, platform::default_file_system())->at(t.blob.hash).pack_id,
              t.low.pack_id);
    std::filesystem::remove(root / *pack::pack_key(t.low.pack_id));
    EXPECT_EQ(*load_durable_pack_index_from_folder(k, index, platform::default_file_system())->at(t.blob.hash).pack_id,
              t.high.pack_id);
    std::filesystem::remove(root / *pack::pack_key(t.high.pack_id));
    EXPECT_EQ(*load_durable_pack_index_from_folder(k, index, platform::default_file_system())->at(t.blob.hash).pack_id,
              t.low.pack_id);
    // One damaged shard fails the whole folder.
    bk::test::write_file(index / (kId + ".json"), "[]");
    EXPECT_EQ(load_durable_pack_index_from_folder(k, index, platform::default_file_system())
                  .error()
                  .to_string()
                  .substr(0, 50),
              "durable pack-index shard identity mismatch: filena");
  }
}

// Writers of one shard into one folder never disturb each other: each writes a
// staging file of its own, and one that finds the shard in place counts it as
// written. Both succeed, and the shard left is whole.
TEST(ShardLoaders, TwoWritersOfOneShardInAFolderBothSucceed) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  store::RepoStore s = pack::test::memory_store(*context, false);
  const TestBlob blob = small_blob(1);
  const std::vector<PackIndexRecord> records{store_pack(s, {blob})};
  auto only_the_shard = [&](const std::filesystem::path& index, const std::string& id) {
    EXPECT_EQ(bk::test::names_in(index), std::set<std::string>{id + ".json"});
    auto loaded = load_durable_pack_index_from_folder(nullptr, index, platform::default_file_system());
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(*loaded->at(blob.hash).pack_id, records[0].pack_id);
  };

  // The second writer runs from start to end while the first is at its rename.
  using bk::test::FaultyFileSystem;
  FaultyFileSystem files;
  const auto index = dir / "index";
  std::optional<Result<std::string>> second;
  files.at(FaultyFileSystem::Call::Rename, 0, [&] {
    second = write_durable_index_shard_to_folder(nullptr, index, records, platform::default_file_system());
  });
  auto first = write_durable_index_shard_to_folder(nullptr, index, records, files);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(*first, **second);
  only_the_shard(index, *first);

  // And truly at the same time.
  for (int round = 0; round < 50; ++round) {
    const auto folder = dir / ("round-" + std::to_string(round));
    Result<std::string> a = fail_other("not run"), b = fail_other("not run");
    std::thread other(
        [&] { b = write_durable_index_shard_to_folder(nullptr, folder, records, platform::default_file_system()); });
    a = write_durable_index_shard_to_folder(nullptr, folder, records, platform::default_file_system());
    other.join();
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    only_the_shard(folder, *a);
  }
}

TEST(ShardLoaders, ReplaceWithOneShard) {
  auto context = bk::test::make_test_context();
  reset_durable_index_scan_cache(*context);
  store::RepoStore s = pack::test::memory_store(*context, false);
  PackIndexRecord a = store_pack(s, {small_blob(1)});
  PackIndexRecord b = store_pack(s, {small_blob(2)});
  write_shard(s, {a});
  write_shard(s, {b});
  overwrite(s, "index/.tmp-x.json", "partial");
  overwrite(s, "index/readme.txt", "kept");
  int gc_runs = 0;
  std::vector<PackIndexRecord> remaining{b};
  ASSERT_TRUE(replace_durable_index_with_single_shard(s, remaining, [&]() -> Status {
    ++gc_runs;
    return {};
  }));
  EXPECT_EQ(gc_runs, 1);
  auto keys = *store::list_repository_keys(s, "index/");
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys.size(), 3u);  // the new shard, the partial write and the note
  auto records = list_durable_pack_index_records(s);
  ASSERT_TRUE(records);
  EXPECT_EQ(*records, remaining);
  // A failing collection pass leaves the old shards in place.
  write_shard(s, {a});
  EXPECT_FALSE(replace_durable_index_with_single_shard(s, remaining, [] { return Status(fail_other("gc failed")); }));
  EXPECT_EQ(list_durable_pack_index_records(s)->size(), 2u);
}

}  // namespace
}  // namespace bk::pack_index
