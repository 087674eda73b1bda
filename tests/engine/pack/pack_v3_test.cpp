// Version-3 packs: round trips through every opener and read path, the tamper
// matrix (each fault refused with its own message), the layout check's range
// planning, and a layout check that keeps working when no thread can start.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/pack/content_addressed_write.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/pack/pack_v3_layout.hpp"
#include "pack_test_support.hpp"
#include "support/child_process.hpp"
#include "support/test_context.hpp"

namespace bk::pack {
namespace {

using namespace test;

std::string store_v3(const store::RepoStore& s, const Bytes& bytes) {
  std::string id = to_hex(Blake3::hash(bytes));
  // Tampered bytes too: stored under their own hash.
  auto put = store::write_repository_object(s, *pack_key(id), bytes);
  if (!put) throw std::runtime_error(put.error().to_string());
  return id;
}

std::string open_error(const store::RepoStore& s, const Bytes& bytes) {
  auto r = open_pack_v3(s, store_v3(s, bytes));
  return r ? "opened" : r.error().to_string();
}

TEST(PackV3, RoundTripsThroughEveryOpenerAndReadPath) {
  auto context = bk::test::make_test_context();
  const auto blobs = mixed_blobs();
  store::RepoStore s = memory_store(*context, true, 3);
  auto written = write_pack_v3(builder_of(blobs), *s.keys);
  ASSERT_TRUE(written) << written.error().to_string();
  ASSERT_TRUE(put_pack_object(s, *pack_key(written->pack_id), written->bytes, false));
  auto again = write_pack_v3(builder_of(blobs), *s.keys);
  EXPECT_NE(again->pack_id, written->pack_id);  // fresh salt and nonces

  auto shared = std::make_shared<const Bytes>(written->bytes);
  std::vector<PackV3Reader> readers;
  auto from_repo = open_pack_v3(s, written->pack_id);
  ASSERT_TRUE(from_repo) << from_repo.error().to_string();
  readers.push_back(std::move(*from_repo));
  readers.push_back(std::move(*open_pack_v3_in_memory(s, written->pack_id, written->bytes)));
  readers.push_back(std::move(*open_captured_pack_v3(s, written->pack_id, shared)));
  for (const PackV3Reader& r : readers) {
    ASSERT_EQ(r.entries().size(), blobs.size());
    EXPECT_TRUE(r.entries() == written->entries);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      const SegmentIndexEntry& e = r.entries()[i];
      EXPECT_EQ(e.frame_len, e.len + 40);
      EXPECT_TRUE(*read_pack_v3_blob(r, i, e) == blobs[i].content);
      EXPECT_TRUE(*read_pack_v3_frame(r, i, e) == blobs[i].stored);
      EXPECT_TRUE(*read_pack_v3_blob_by_hash(r, blobs[i].hash) == blobs[i].content);
      EXPECT_TRUE(*read_pack_v3_blob_at_locator(r, {e.frame_file_offset, e.frame_len}, e.hash) == blobs[i].content);
      EXPECT_TRUE(*read_pack_v3_blob_at_locator(r, {e.frame_file_offset, 0}, e.hash) == blobs[i].content);
      auto at = check_v3_frame_locator(r, {e.frame_file_offset, e.frame_len}, e.hash);
      ASSERT_TRUE(at);
      EXPECT_EQ(at->first, i);
      Bytes frame = *read_v3_frame_bytes(r, e.frame_file_offset, e.frame_len);
      EXPECT_TRUE(*open_v3_frame(r, i, e, frame) == blobs[i].content);
    }
  }
  const PackV3Reader& r = readers[0];
  const auto& e1 = r.entries()[1];
  const std::string key = r.pack_key();
  struct Case {
    Result<Bytes> got;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({read_pack_v3_blob_by_hash(r, std::string(64, 'f')), "blob " + std::string(64, 'f') + " not in v3 pack"});
  cases.push_back({read_pack_v3_blob_at_locator(r, {e1.frame_file_offset + 1, 0}, e1.hash),
                   fmt::format("v3 frame locator offset {} not in pack {}", e1.frame_file_offset + 1, key)});
  cases.push_back({read_pack_v3_blob_at_locator(r, {e1.frame_file_offset, 0}, blobs[0].hash),
                   fmt::format("v3 frame locator hash mismatch in pack {}: locator points at {}, expected {}", key,
                               e1.hash, blobs[0].hash)});
  cases.push_back({read_pack_v3_blob_at_locator(r, {e1.frame_file_offset, e1.frame_len + 1}, e1.hash),
                   fmt::format("v3 frame locator length mismatch in pack {}: locator {} vs index {}", key,
                               e1.frame_len + 1, e1.frame_len)});
  // A frame opened as another entry's frame fails: its associated data carries its position.
  Bytes frame0 = *read_v3_frame_bytes(r, r.entries()[0].frame_file_offset, r.entries()[0].frame_len);
  cases.push_back({open_v3_frame(r, 1, e1, frame0), "aead decrypt failed (wrong key, tampered, or wrong aad)"});
  cases.push_back({read_v3_frame_bytes(readers[2], written->bytes.size() - 2, 3), "short kept v3 frame range"});
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.error;
    EXPECT_EQ(c.got.error().to_string(), c.error);
  }
  EXPECT_TRUE(read_pack_v3_blob_at_locator(r, {e1.frame_file_offset, 0}, blobs[0].hash).error().is_user(ErrorKind::RepoCorrupt));
}

// The pack with its parts cut apart, for building tampered copies.
struct Parts {
  Bytes frames, index, trailer;
  Bytes join() const {
    Bytes out = frames;
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
  }
};

Parts split(const Bytes& pack) {
  std::uint64_t off = 0, len = 0;
  for (int i = 0; i < 8; ++i) off |= std::uint64_t{pack[pack.size() - 16 + i]} << (8 * i);
  for (int i = 0; i < 8; ++i) len |= std::uint64_t{pack[pack.size() - 8 + i]} << (8 * i);
  auto at = [&](std::uint64_t a) { return pack.begin() + static_cast<std::ptrdiff_t>(a); };
  return {Bytes(pack.begin(), at(off)), Bytes(at(off), at(off + len)), Bytes(at(off + len), pack.end())};
}

TEST(PackV3, TamperMatrix) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, true, 3);
  // Two frames of equal length, then one more.
  std::vector<TestBlob> blobs = {make_blob(content_of(500, 1, false), false), make_blob(content_of(500, 2, false), false),
                                 make_blob(content_of(300, 3, true), true)};
  auto written = write_pack_v3(builder_of(blobs), *s.keys);
  ASSERT_TRUE(written);
  const Bytes& good = written->bytes;
  ASSERT_EQ(open_error(s, good), "opened");
  const std::string decrypt = "aead decrypt failed (wrong key, tampered, or wrong aad)";

  Parts swapped = split(good);
  std::swap_ranges(swapped.frames.begin(), swapped.frames.begin() + 540, swapped.frames.begin() + 540);
  Parts count = split(good);
  count.trailer[24] ^= 1;
  Bytes truncated(good.begin(), good.end() - 1);
  Parts cut_frame = split(good);
  cut_frame.frames.pop_back();
  Parts index = split(good);
  index.index[30] ^= 0x40;
  // An index that decrypts but has one byte after its last entry.
  Parts extra = split(good);
  {
    PackSalt salt;
    std::copy(extra.trailer.begin() + 8, extra.trailer.begin() + 24, salt.begin());
    crypto::Key32 subkey = derive_pack_v3_subkey(*s.keys, salt);
    Bytes aad = pack_v3_index_aad(s.keys->repo_id, salt, 3);
    Bytes plain = *open_sealed_segment(subkey, aad, extra.index);
    plain.push_back(0);
    extra.index = *seal_segment(subkey, aad, plain);
    extra.trailer.resize(36);
    for (int i = 0; i < 8; ++i) extra.trailer.push_back(static_cast<std::uint8_t>(extra.index.size() >> (8 * i)));
  }
  Bytes bounds(44, 0);
  std::copy_n(good.end() - 44, 44, bounds.begin());  // a trailer naming a non-empty index
  Bytes huge = bounds;
  for (int i = 0; i < 8; ++i) huge[28 + i] = 0;
  huge[36] = 1, huge[37] = 0, huge[38] = 0, huge[39] = 0x20;  // index length 536870913
  Bytes at_limit = huge;
  at_limit[36] = 0;  // exactly 536870912: passes the size rule, fails the bounds

  struct Case {
    std::string name;
    Bytes pack;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"swapped equal-length frames", swapped.join(),
            "v3 segment index layout digest mismatch (substituted/reordered/truncated frames)"},
           {"changed trailer count", count.join(), decrypt},
           {"truncated object", truncated, "bad pack magic (v3)"},
           {"frame cut short", cut_frame.join(), "corrupt v3 segidx bounds"},
           {"changed segment index", index.join(), decrypt},
           {"index with a trailing byte", extra.join(), "corrupt v3 segment index encoding"},
           {"43 bytes", Bytes(good.end() - 43, good.end()), "v3 pack too small"},
           {"44 bytes naming an index", bounds, "corrupt v3 segidx bounds"},
           {"index over 512 MiB", huge, "v3 segment index implausibly large"},
           {"index of 512 MiB", at_limit, "corrupt v3 segidx bounds"},
       }) {
    EXPECT_EQ(open_error(s, c.pack), c.error) << c.name;
  }
  auto corrupt = open_pack_v3(s, store_v3(s, extra.join()));
  EXPECT_TRUE(corrupt.error().is_user(ErrorKind::RepoCorrupt));

  // Another repository's keys, and no keys at all.
  std::string id = store_v3(s, good);
  store::RepoStore other = s;
  other.keys = test_keys("another-repo");
  EXPECT_EQ(open_pack_v3(other, id).error().to_string(), decrypt);
  store::RepoStore plain = s;
  plain.keys = nullptr;
  EXPECT_EQ(open_pack_v3(plain, id).error().to_string(), "v3 pack requires an encrypted repo");
  EXPECT_EQ(open_pack_v3(s, std::string(63, 'a')).error().to_string(), "invalid pack id: " + std::string(63, 'a'));
}

TEST(PackV3, EmptyPackIsOneHundredTwentyBytes) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, true, 3);
  auto written = write_pack_v3(PackBuilder{}, *s.keys);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->bytes.size(), 120u);
  auto r = open_pack_v3(s, store_v3(s, written->bytes));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->entries().empty());
  EXPECT_EQ(r->frames_digest(), Blake3().finalize());
}

std::vector<SegmentIndexEntry> frames_of(const std::vector<std::uint64_t>& lens) {
  std::vector<SegmentIndexEntry> out;
  std::uint64_t at = 0;
  for (auto len : lens) {
    out.push_back({std::string(64, 'a'), at, len + 40, len, len, BlobCompression::None});
    at += len + 40;
  }
  return out;
}

TEST(PackV3Layout, PlansNonceReads) {
  // Ciphertext and tag of exactly 64 KiB between two nonces still share a read; one byte more does not.
  auto shared = plan_nonce_ranges(frames_of({65520, 1}));
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (std::vector<NonceRange>{{0, 2, 0, 65560 + 24}}));
  auto split_ranges = plan_nonce_ranges(frames_of({65521, 1}));
  EXPECT_EQ(*split_ranges, (std::vector<NonceRange>{{0, 1, 0, 24}, {1, 2, 65561, 24}}));
  // Frames of 40 000 bytes: a read is closed before it would pass 1 MiB from its start.
  std::vector<std::uint64_t> lens(40, 40000 - 40);
  auto capped = plan_nonce_ranges(frames_of(lens));
  ASSERT_TRUE(capped);
  EXPECT_EQ((*capped)[0].end, 27u);  // 26 × 40000 + 24 ≤ 1048576 < 27 × 40000 + 24
  EXPECT_LE((*capped)[0].len, kNonceRangeMax);
  EXPECT_TRUE(plan_nonce_ranges({})->empty());
}

TEST(PackV3Layout, ChecksTilingAndNonces) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, true, 3);
  std::vector<TestBlob> blobs;
  for (std::uint32_t i = 0; i < 6; ++i) blobs.push_back(make_blob(content_of(100000, i, false), false));
  auto written = write_pack_v3(builder_of(blobs), *s.keys);
  ASSERT_TRUE(written);
  Parts parts = split(written->bytes);
  SegmentIndex index{};
  {
    auto r = open_pack_v3_in_memory(s, written->pack_id, written->bytes);
    ASSERT_TRUE(r);
    index.frames_digest = r->frames_digest();
    index.entries = r->entries();
  }
  const std::uint64_t body = parts.frames.size();
  auto reader = captured_range_reader(written->bytes);
  for (std::size_t workers : {0u, 1u, 4u, 16u}) EXPECT_TRUE(check_pack_v3_layout(body, index, workers, reader));

  auto short_reader = [&](std::uint64_t off, std::uint64_t len) { return reader(off, len - 1); };
  EXPECT_EQ(check_pack_v3_layout(body, index, 4, short_reader).error().to_string(), "short v3 frame nonce range read");
  EXPECT_EQ(check_pack_v3_layout(body - 1, index, 4, reader).error().to_string(),
            "v3 frame layout does not tile the pack body");
  SegmentIndex dropped = index;
  dropped.entries.pop_back();
  EXPECT_EQ(check_pack_v3_layout(body, dropped, 4, reader).error().to_string(),
            "v3 frame layout does not tile the pack body");
  SegmentIndex reordered = index;
  std::swap(reordered.entries[0], reordered.entries[1]);
  EXPECT_EQ(check_pack_v3_layout(body, reordered, 4, reader).error().to_string(),
            "v3 frame layout: non-contiguous or out-of-order frames");
  SegmentIndex lengths = index;
  lengths.entries[2].frame_len += 1;
  EXPECT_EQ(check_pack_v3_layout(body, lengths, 4, reader).error().to_string(),
            "v3 frame length does not match stored_len + nonce + tag");
  auto failing = [&](std::uint64_t off, std::uint64_t len) -> Result<Bytes> {
    if (off > 300000) return fail_other("disk gone");
    return reader(off, len);
  };
  EXPECT_EQ(check_pack_v3_layout(body, index, 4, failing).error().to_string(), "disk gone");

  // No thread can start (the address space is too small for a stack): the check
  // reads every range on the calling thread instead of ending the process.
  bk::test::Child child([&] {
    // Stacks of threads that already ended are kept for reuse; park threads on
    // all of them first so that a new thread needs fresh memory.
    std::mutex park;
    park.lock();
    for (int i = 0; i < 16; ++i) std::thread([&park] { std::lock_guard hold(park); }).detach();
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t vm = 0;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) vm = std::stoull(line.substr(7)) * 1024;
    rlimit limit{vm + (2 << 20), vm + (2 << 20)};
    if (vm == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    try {
      std::thread probe([] {});
      probe.join();
      return 3;  // threads still start here: nothing to show
    } catch (const std::system_error&) {
    }
    return check_pack_v3_layout(body, index, 4, reader) ? 0 : 1;
  });
  int status = child.wait();
  if (status == 3) GTEST_SKIP() << "could not keep threads from starting";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace bk::pack
