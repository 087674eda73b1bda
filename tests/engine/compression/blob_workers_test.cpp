#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <chrono>
#include <thread>

#include "engine/compression/blob_workers.hpp"
#include "engine/compression/decompress.hpp"
#include "engine/compression/image_frame_workers.hpp"
#include "compression_test_support.hpp"

namespace bk::compression {
namespace {

using test::random_bytes;
using test::text_bytes;

constexpr CompressionSetting kZstd{true, 3};

TEST(QueueBlobForWriter, KnownSetThenStoreDecision) {
  BlobWriterChannel writer(1 << 20);
  std::vector<ChunkListRow> list;
  auto known_payload = text_bytes(1000);
  auto new_payload = text_bytes(3000);
  Digest32 known_hash = Blake3::hash(known_payload);
  Digest32 new_hash = Blake3::hash(new_payload);
  KnownHashes known{known_hash};
  std::vector<Digest32> asked;
  bool answer = true;
  StoreDecision decision = [&](const Digest32& h) {
    asked.push_back(h);
    return answer;
  };

  EXPECT_FALSE(queue_blob_for_writer(known_hash, to_hex(known_hash), known_payload, kZstd, known, decision, list, writer).value());
  EXPECT_TRUE(asked.empty());  // the known set answers without the decision
  EXPECT_TRUE(queue_blob_for_writer(new_hash, to_hex(new_hash), new_payload, kZstd, known, decision, list, writer).value());
  answer = false;
  EXPECT_FALSE(queue_blob_for_writer(new_hash, to_hex(new_hash), new_payload, kZstd, {}, decision, list, writer).value());
  EXPECT_EQ(asked.size(), 2u);

  EXPECT_EQ(list, (std::vector<ChunkListRow>{{to_hex(known_hash), 1000}, {to_hex(new_hash), 3000}, {to_hex(new_hash), 3000}}));
  writer.close_sending();
  auto request = writer.receive();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->compressed);
  EXPECT_EQ(*request->id, to_hex(new_hash));
  EXPECT_EQ(request->uncompressed_length, 3000u);
  EXPECT_EQ(hash_decompressed_payload(true, request->bytes, 3000).value(), to_hex(new_hash));
  EXPECT_FALSE(writer.receive());

  BlobWriterChannel stopped(1 << 20);
  stopped.close_receiving();
  auto died = queue_blob_for_writer(new_hash, to_hex(new_hash), new_payload, kZstd, {}, [](auto&) { return true; }, list, stopped);
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().to_string(), "blob writer thread died");
}

TEST(ChunkPipelineState, InFlightNeverBelowZero) {
  ChunkPipelineState state(100);
  ASSERT_TRUE(state.reserve(60));
  state.release(1000);
  EXPECT_EQ(state.in_flight(), 0u);
  ASSERT_TRUE(state.reserve(500));  // alone it may pass the capacity
  state.cancel();
  auto refused = state.reserve(1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::Cancelled));
  EXPECT_EQ(refused.error().to_string(), "backup chunk pipeline cancelled");
}

// A producer, four workers and a writer that is much slower than they are:
// the bytes waiting for the writer never pass the channel's capacity, and
// every chunk is accounted for exactly once.
struct PipelineRun {
  ChunkPipelineState state{4u << 20};
  WorkQueue<ChunkWorkItem> queue;
  BlobWriterChannel writer;
  KnownHashes known;
  BlobWorkerShared shared;

  PipelineRun(std::uint64_t channel_capacity, StoreDecision decision)
      : writer(channel_capacity), shared{state, queue, writer, known, std::move(decision)} {}
};

TEST(BlobWorkers, SlowWriterKeepsQueuedBytesBounded) {
  constexpr std::uint64_t kChannel = 1u << 20;
  std::atomic<int> decisions{0};
  PipelineRun run(kChannel, [&](const Digest32&) {
    ++decisions;
    return true;
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { blob_compression_worker_main(run.shared, kZstd, false); });
  std::vector<std::string> written;
  std::thread writer([&] {
    while (auto request = run.writer.receive()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      written.push_back(*request->id);
    }
  });

  constexpr int kChunks = 120;
  std::uint64_t produced = 0;
  for (int i = 0; i < kChunks; ++i) {
    auto bytes = random_bytes(256u << 10, static_cast<std::uint32_t>(i));  // incompressible: stored as they are
    ASSERT_TRUE(run.state.reserve(bytes.size()));
    produced += bytes.size();
    ASSERT_TRUE(run.queue.push(ChunkWorkItem{std::move(bytes), static_cast<std::uint64_t>(i)}));
  }
  run.queue.close();
  for (auto& t : workers) t.join();
  run.writer.close_sending();
  writer.join();

  EXPECT_FALSE(run.shared.first_error);
  EXPECT_EQ(run.shared.stored, static_cast<std::uint64_t>(kChunks));
  EXPECT_EQ(written.size(), static_cast<std::size_t>(kChunks));
  EXPECT_EQ(run.state.in_flight(), 0u);
  EXPECT_LE(run.writer.peak_queued_bytes(), kChannel);
  EXPECT_GT(produced, 20 * kChannel);
  auto results = run.shared.results;
  std::sort(results.begin(), results.end(), [](auto& a, auto& b) { return a.ordinal < b.ordinal; });
  for (int i = 0; i < kChunks; ++i) {
    EXPECT_EQ(results[i].ordinal, static_cast<std::uint64_t>(i));
    EXPECT_EQ(results[i].hex_id, to_hex(Blake3::hash(random_bytes(256u << 10, static_cast<std::uint32_t>(i)))));
  }
}

TEST(BlobWorkers, DuplicatesAndKnownChunks) {
  auto a = text_bytes(5000);
  auto b = text_bytes(7000);
  std::mutex m;
  std::set<Digest32> seen;
  PipelineRun run(1 << 20, [&](const Digest32& h) {
    std::lock_guard lock(m);
    return seen.insert(h).second;  // store the first copy only
  });
  run.known.insert(Blake3::hash(b));
  for (std::uint64_t i = 0; i < 4; ++i) run.queue.push(ChunkWorkItem{i % 2 ? b : a, i});
  run.queue.close();
  std::thread worker([&] { blob_compression_worker_main(run.shared, kZstd, true); });
  worker.join();
  run.writer.close_sending();
  EXPECT_EQ(run.shared.stored, 1u);
  EXPECT_EQ(run.shared.skipped, 3u);
  EXPECT_EQ(seen.size(), 1u);  // the known chunk never reached the decision
  EXPECT_EQ(run.shared.results.size(), 4u);
  for (const auto& r : run.shared.results) EXPECT_EQ(r.hex_id, to_hex(Blake3::hash(r.ordinal % 2 ? b : a)));
}

TEST(BlobWorkers, StoppedWriterCancelsThePipeline) {
  PipelineRun run(1 << 20, [](const Digest32&) { return true; });
  run.writer.close_receiving();
  for (std::uint64_t i = 0; i < 50; ++i) {
    auto bytes = text_bytes(1000 + i);
    ASSERT_TRUE(run.state.reserve(bytes.size()));
    run.queue.push(ChunkWorkItem{std::move(bytes), i});
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) workers.emplace_back([&] { blob_compression_worker_main(run.shared, kZstd, false); });
  for (auto& t : workers) t.join();  // they all end although the queue was never closed
  ASSERT_TRUE(run.shared.first_error);
  EXPECT_EQ(run.shared.first_error->to_string(), "blob writer thread died");
  EXPECT_TRUE(run.state.cancelled());
  EXPECT_EQ(run.shared.stored, 0u);
  auto refused = run.state.reserve(1);
  EXPECT_FALSE(refused);
}

TEST(BlobWorkers, CancelledWorkerReleasesTheItemItTook) {
  PipelineRun run(1 << 20, [](const Digest32&) { return true; });
  ASSERT_TRUE(run.state.reserve(100));
  run.queue.push(ChunkWorkItem{text_bytes(100), 0});
  ASSERT_TRUE(run.state.reserve(200));
  run.queue.push(ChunkWorkItem{text_bytes(200), 1});
  run.state.cancel();
  EXPECT_TRUE(run_blob_compression_worker(run.shared, kZstd));
  EXPECT_EQ(run.state.in_flight(), 300u);  // cancelled before taking anything
  // Cancelled while the worker waits for the next item: the item it then
  // takes is released, not worked on. (Retried until the worker was waiting.)
  for (int attempt = 0; attempt < 50; ++attempt) {
    ChunkPipelineState state(1000);
    WorkQueue<ChunkWorkItem> queue;
    BlobWriterChannel writer(1000);
    KnownHashes known;
    BlobWorkerShared shared{state, queue, writer, known, [](const Digest32&) { return true; }};
    ASSERT_TRUE(state.reserve(100));
    std::thread worker([&] { EXPECT_TRUE(run_blob_compression_worker(shared, kZstd)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.cancel();
    queue.push(ChunkWorkItem{text_bytes(100), 0});
    queue.close();
    worker.join();
    if (queue.pop()) continue;  // the worker saw the cancel before it waited
    EXPECT_EQ(state.in_flight(), 0u);
    EXPECT_TRUE(shared.results.empty());
    EXPECT_EQ(shared.stored + shared.skipped, 0u);
    return;
  }
  FAIL() << "the worker never waited for an item";
}

TEST(ImageFrameWorkers, EncoderFaultAndCollectorGone) {
  WorkQueue<ImageBlockWork<int>> blocks;
  for (int i = 0; i < 4; ++i) blocks.push(ImageBlockWork<int>{i, text_bytes(100 + i), kZstd});
  blocks.close();
  std::vector<EncodedImageBlock<int>> collected;
  FrameEncoder encode = [](const CompressionSetting&, std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 101) throw std::runtime_error("encoder fault");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10);
  };
  run_image_frame_worker<int>(blocks, [&](EncodedImageBlock<int> b) {
    collected.push_back(std::move(b));
    return collected.size() < 3;  // the collector goes away after three
  }, encode);
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_TRUE(collected[0].frame);
  EXPECT_FALSE(collected[1].frame);
  EXPECT_EQ(collected[1].bytes.size(), 101u);
  EXPECT_TRUE(collected[2].frame);
  EXPECT_EQ(blocks.pop()->identity, 3);  // left for nobody
}

}  // namespace
}  // namespace bk::compression
