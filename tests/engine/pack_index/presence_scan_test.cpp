// Pack presence probes on worker threads, comparing two views of pack
// contents, and the scan of stored packs for blobs the index did not place:
// one scanner at a time, cancellation while waiting, and how pack read
// failures are sorted.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/backend/memory_backend.hpp"
#include "engine/pack_index/pack_presence.hpp"
#include "engine/pack_index/scan_cache.hpp"
#include "index_test_support.hpp"
#include "support/forwarding_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::pack_index {
namespace {

using namespace test;

// A memory back end whose reads of pack objects can be held at a gate or
// made to fail, and are counted.
class GatedBackend final : public bk::test::ForwardingBackendWithoutConditionalWrites {
 public:
  Result<Bytes> read(const std::string& k, std::uint64_t l) const override {
    return pass(k, [&] { return inner->read(k, l); });
  }
  Result<Bytes> read_range(const std::string& k, std::uint64_t o, std::uint64_t n) const override {
    return pass(k, [&] { return inner->read_range(k, o, n); });
  }

  void open_gate() {
    std::lock_guard lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
  void wait_until_held() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held > 0; });
  }

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool gate_open = true;
  mutable int held = 0;
  mutable std::atomic<int> pack_reads{0};
  std::optional<EngineError> failure;  // for reads of pack objects

 private:
  template <class F>
  auto pass(const std::string& k, F&& read) const -> decltype(read()) {
    if (k.starts_with("packs/")) {
      ++pack_reads;
      std::unique_lock lock(mutex);
      ++held;
      changed.notify_all();
      changed.wait(lock, [&] { return gate_open; });
      if (failure) return fail(*failure);
    }
    return read();
  }
};

struct Scanned {
  std::unique_ptr<context::EngineContext> context = bk::test::make_test_context();
  std::shared_ptr<GatedBackend> backend = std::make_shared<GatedBackend>();
  store::RepoStore store = pack::test::store_over(*context, backend, false);
  std::vector<PackIndexRecord> packs;
  std::vector<std::string> listed{"index/" + std::string(64, '9') + ".json"};  // one unreadable shard
  ShardReadFailures failures{{listed[0]}, listed[0] + ": damaged"};
};

// A fresh context (and memory) and repository.
Scanned scanned(std::size_t packs) {
  Scanned s;
  for (std::size_t p = 0; p < packs; ++p) s.packs.push_back(store_pack(s.store, {small_blob(p * 2), small_blob(p * 2 + 1)}));
  s.backend->held = 0;  // reads made while writing do not count
  s.backend->pack_reads = 0;
  return s;
}

TEST(PackScan, OneScannerAtATimeTheOtherFindsItsResults) {
  Scanned s = scanned(3);
  const std::string wanted = s.packs[1].blobs[0].hash;
  s.backend->gate_open = false;
  Status first_result, second_result;
  LocationMap first, second;
  ::testing::internal::CaptureStderr();
  std::thread a([&] { first_result = place_unindexed_blobs(s.store, s.listed, s.failures, {}, {wanted}, first); });
  s.backend->wait_until_held();
  std::atomic<int> polls{0};
  std::thread b([&] {
    second_result = place_unindexed_blobs(s.store, s.listed, s.failures, {}, {wanted}, second, [&] {
      ++polls;
      return false;
    });
  });
  while (polls.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  s.backend->open_gate();
  a.join();
  b.join();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first_result && second_result);
  EXPECT_EQ(*first.at(wanted).pack_id, s.packs[1].pack_id);
  EXPECT_EQ(*second.at(wanted).pack_id, s.packs[1].pack_id);
  int reads = s.backend->pack_reads.load();
  // Everything found is remembered: asking again reads no pack.
  LocationMap third;
  ASSERT_TRUE(place_unindexed_blobs(s.store, s.listed, s.failures, {}, {wanted, s.packs[1].blobs[1].hash}, third));
  EXPECT_EQ(third.size(), 2u);
  EXPECT_EQ(s.backend->pack_reads.load(), reads);
}

TEST(PackScan, CancelledWhileWaitingAndFailureClasses) {
  Scanned s = scanned(3);
  const std::string wanted = std::string(64, 'e');  // placed nowhere: every pack is read
  s.backend->gate_open = false;
  Status first_result;
  LocationMap first;
  ::testing::internal::CaptureStderr();
  std::thread a([&] { first_result = place_unindexed_blobs(s.store, s.listed, s.failures, {}, {wanted}, first); });
  s.backend->wait_until_held();
  LocationMap second;
  auto cancelled = place_unindexed_blobs(s.store, s.listed, s.failures, {}, {wanted}, second, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "the backup index read was cancelled");
  EXPECT_TRUE(cancelled.error().is_user(ErrorKind::Cancelled));
  s.backend->open_gate();
  a.join();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first_result);

  // Pack reads failing with access denied, then as if deleted after the listing.
  Scanned t = scanned(2);
  t.backend->failure = IoError::os(IoKind::PermissionDenied, 5, "Access is denied.");
  LocationMap out;
  auto denied = place_unindexed_blobs(t.store, t.listed, t.failures, {}, {wanted}, out);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().is_io_kind(IoKind::PermissionDenied));
  int reads = t.backend->pack_reads.load();
  // The denied pack stays pending and is tried again; a missing one is counted.
  t.backend->failure = IoError::os(IoKind::NotFound, 2, "The system cannot find the file specified.");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(place_unindexed_blobs(t.store, t.listed, t.failures, {}, {wanted}, out));
  std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_GT(t.backend->pack_reads.load(), reads);
  EXPECT_NE(warnings.find("[brightkeeper] WARN: 2 pack(s) could not be read while looking for data the backup index did "
                          "not place"),
            std::string::npos)
      << warnings;
}

TEST(PackPresence, ProbesOnWorkers) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = pack::test::memory_store(*context, false);
  std::vector<std::string> ids;
  for (int p = 0; p < 6; ++p) ids.push_back(store_pack(s, {small_blob(p)}).pack_id);
  remove_object(s, *pack::pack_key(ids[2]));

  PresenceJob durable(s, ids);
  run_presence_job(durable, 4, probe_durable_packs_worker);
  EXPECT_FALSE(durable.first_error);
  EXPECT_EQ(durable.present, (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 1}));

  PresenceJob restore(s, ids);
  run_presence_job(restore, 1, probe_restore_packs_worker);
  EXPECT_FALSE(restore.first_error);
  EXPECT_TRUE(restore.stop.load());
  EXPECT_EQ(restore.present[0] + restore.present[1], 2);
  EXPECT_EQ(restore.present[3] + restore.present[4] + restore.present[5], 0);

  PresenceJob cancelled(s, ids, [] { return true; });
  run_presence_job(cancelled, 4, probe_durable_packs_worker);
  ASSERT_TRUE(cancelled.first_error);
  EXPECT_EQ(cancelled.first_error->to_string(), "the backup index read was cancelled");
  PresenceJob none(s, {});
  run_presence_job(none, 4, probe_durable_packs_worker);
  EXPECT_FALSE(none.first_error);

  EXPECT_EQ(durable_pack_present(s, "abc").error().to_string(),
            "durable pack index resolved a noncanonical pack identity abc");
  bk::test::TempDir dir;
  store::RepoStore local = pack::test::local_store(*context, dir.path(), false);
  std::string id = store_pack(local, {small_blob(1)}).pack_id;
  EXPECT_TRUE(local_pack_present(local, id));
  EXPECT_FALSE(local_pack_present(local, ids[0]));
  EXPECT_FALSE(local_pack_present(s, ids[0]));  // never asks a remote back end
  // Only a regular file is a pack: a link to one or a folder at its key is not.
  const std::filesystem::path link = dir / *pack::pack_key(ids[3]);
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(dir / *pack::pack_key(id), link);
  std::filesystem::create_directories(dir / *pack::pack_key(ids[4]));
  EXPECT_FALSE(local_pack_present(local, ids[3]));
  EXPECT_FALSE(local_pack_present(local, ids[4]));
}

TEST(PackPresence, ViewsOfPackContents) {
  const std::string p1(64, '1'), p2(64, '2');
  BlobRef a{std::string(64, 'a'), 0, 10, 10}, b{std::string(64, 'b'), 10, 5, 9, BlobCompression::Zstd};
  auto compact = [](const BlobRef& r) { return *compact_blob_location(r); };
  std::vector<PackIndexRecord> durable{{p1, {a, b}}, {p2, {a}}};
  struct Case {
    const char* name;
    std::vector<PackViewEntry> view;
    std::vector<PackIndexRecord> records;
    bool match;
  };
  BlobRef moved = a;
  moved.offset = 20;
  BlobRef upper = a;
  upper.hash = std::string(64, 'A');
  for (const auto& c : std::vector<Case>{
           {"same, split over entries", {{p1, {compact(b)}}, {p2, {compact(a)}}, {p1, {compact(a)}}}, durable, true},
           {"exact repeats", {{p1, {compact(a), compact(b), compact(a)}}, {p2, {compact(a)}}}, durable, true},
           {"one blob at two places", {{p1, {compact(a), compact(b), compact(moved)}}, {p2, {compact(a)}}}, durable, false},
           {"pack missing from the view", {{p1, {compact(a), compact(b)}}}, durable, false},
           {"upper-case durable hash", {{p1, {compact(a)}}}, {{p1, {upper}}}, false},
       })
    EXPECT_EQ(pack_index_views_match(c.view, c.records), c.match) << c.name;
  EXPECT_EQ(compact_blob_location(upper).error().to_string(),
            "pack blob identity " + upper.hash + " is not canonical BLAKE3 hex");
}

}  // namespace
}  // namespace bk::pack_index
