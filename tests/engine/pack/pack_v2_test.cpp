// Version-2 packs: writing plaintext and sealed packs, reading them back from
// memory, from a local file in place and by ranges, the open checks in their
// order, and the loader's memory charges.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/pack/pack_file.hpp"
#include "engine/pack/pack_key.hpp"
#include "engine/pack/pack_reader.hpp"
#include "engine/store/object_reads.hpp"
#include "pack_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::pack {
namespace {

using namespace test;

Bytes stored_object(const store::RepoStore& s, const std::string& id) {
  return *store::read_repository_object(s, *pack_key(id));
}

void expect_all_blobs(const PackReader& reader, const std::vector<TestBlob>& blobs) {
  ASSERT_EQ(reader.entries().size(), blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const PackEntry& e = reader.entries()[i];
    EXPECT_EQ(e.hash, blobs[i].hash);
    auto content = extract_blob_from_pack(reader, e.offset, e.len, e.uncompressed_len, e.compression);
    ASSERT_TRUE(content) << content.error().to_string();
    EXPECT_TRUE(*content == blobs[i].content) << i;
    auto stored = read_stored_blob(reader, e);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == blobs[i].stored) << i;
  }
}

TEST(PackV2, RoundTripsPlaintextAndSealedPacksThroughEveryReader) {
  auto context = bk::test::make_test_context();
  const auto blobs = mixed_blobs();
  ASSERT_EQ(blobs[0].compression, BlobCompression::None);
  ASSERT_EQ(blobs[2].compression, BlobCompression::Zstd);
  bk::test::TempDir dir;
  std::string ids[2];
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "sealed" : "plaintext");
    for (bool local : {false, true}) {
      store::RepoStore s = local ? local_store(*context, dir / (encrypted ? "sealed" : "plain"), encrypted)
                                 : memory_store(*context, encrypted);
      auto written = write_pack_v2(builder_of(blobs), s);
      ASSERT_TRUE(written) << written.error().to_string();
      ids[encrypted] = written->pack_id;
      Bytes stored = stored_object(s, written->pack_id);
      EXPECT_EQ(to_hex(Blake3::hash(stored)), written->pack_id);
      EXPECT_EQ(text_of(stored).substr(0, 4) == "FWE1", encrypted);

      auto reader = open_pack_reader(s, written->pack_id, stored);
      ASSERT_TRUE(reader) << reader.error().to_string();
      expect_all_blobs(*reader, blobs);

      auto loaded = load_pack_reader(s, written->pack_id, false, unlimited_parse_budget());
      ASSERT_TRUE(loaded) << loaded.error().to_string();
      EXPECT_EQ(loaded->reader.backing(), encrypted ? PackReader::Backing::Memory
                                         : local     ? PackReader::Backing::File
                                                     : PackReader::Backing::Ranges);
      expect_all_blobs(loaded->reader, blobs);
      auto whole = load_pack_reader(s, written->pack_id, true, unlimited_parse_budget());
      ASSERT_TRUE(whole);
      expect_all_blobs(whole->reader, blobs);
    }
  }
  EXPECT_NE(ids[0], ids[1]);  // the id of a sealed pack is the hash of the sealed bytes
}

TEST(PackV2, EmptyPackAndRefusedBlobs) {
  auto context = bk::test::make_test_context();
  store::RepoStore s = memory_store(*context, false);
  auto encoded = encode_pack(PackBuilder{}, s);
  ASSERT_TRUE(encoded);
  std::string text = text_of(encoded->stored);
  EXPECT_EQ(text.substr(0, 14), R"({"entries":[]})");
  EXPECT_EQ(text.size(), 14u + 24u);
  EXPECT_EQ(text.substr(14, 8), std::string("FWPK\x01\0\0\0", 8));
  EXPECT_EQ(text.substr(22, 8), std::string(8, '\0'));  // trailer offset 0
  auto reader = parse_pack_v2(encoded->pack_id, encoded->stored);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->entries().empty());

  // A blob that breaks the length rule never enters a pack its readers would refuse.
  PackBuilder b;
  const std::string h(64, 'a');
  Bytes one{1};
  struct Case {
    std::uint64_t stored_len, uncompressed_len;
    BlobCompression compression;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {0, 0, BlobCompression::None, "pack blob declares invalid uncompressed length 0; expected 1..=4194304"},
           {1, 4194305, BlobCompression::Zstd,
            "pack blob declares invalid uncompressed length 4194305; expected 1..=4194304"},
           {1, 1, BlobCompression::Zstd, "pack blob stored length 1 is inconsistent with Zstd and uncompressed length 1"},
           {1, 2, BlobCompression::None, "pack blob stored length 1 is inconsistent with None and uncompressed length 2"},
       }) {
    Bytes stored(static_cast<std::size_t>(c.stored_len), 7);
    auto added = append_stored_blob(b, h, stored, c.uncompressed_len, c.compression);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().to_string(), c.error);
  }
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.body.empty());
}

// A plaintext pack built by hand from `body` and a trailer text.
Bytes hand_pack(std::string_view body, std::string_view trailer, std::uint64_t offset, std::uint64_t len,
                std::string_view magic = "FWPK", std::uint32_t version = 1) {
  std::string s(body);
  s += trailer;
  s += magic;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(version >> (8 * i)));
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(offset >> (8 * i)));
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(len >> (8 * i)));
  return Bytes(s.begin(), s.end());
}

TEST(PackV2, OpenChecksInOrder) {
  const std::string id(64, 'c');
  const std::string entry = R"({"entries":[{"hash":")" + std::string(64, 'a') +
                            R"(","offset":0,"len":3,"uncompressed_len":3,"compression":"none"}]})";
  const std::string bad_hash = R"({"entries":[{"hash":"A","offset":0,"len":0,"uncompressed_len":0}]})";
  const std::string bad_len =
      R"({"entries":[{"hash":")" + std::string(64, 'a') + R"(","offset":0,"len":3,"uncompressed_len":4}]})";
  struct Case {
    std::string name;
    Bytes pack;
    std::string error;
  };
  const std::vector<Case> cases = {
      {id, Bytes(23, 0), "pack too small: " + id},
      {id, hand_pack("", "", 0, 0), "json error: EOF while parsing a value at line 1 column 0"},
      {id, hand_pack("abc", entry, 3, entry.size(), "FWPX"), "bad pack magic: " + id},
      {id, hand_pack("abc", entry, 3, entry.size(), "FWPK", 2), "unsupported pack version 2 in " + id},
      {id, hand_pack("abc", entry, 3, entry.size() + 1), "corrupt pack trailer bounds: " + id},
      {id, hand_pack("abc", entry, UINT64_MAX, 2), "corrupt pack trailer bounds: " + id},
      {"x/" + std::string(63, 'c'), hand_pack("abc", entry, 3, entry.size()),
       "pack path does not end in a canonical BLAKE3 identity: x/" + std::string(63, 'c')},
      {id, hand_pack("abc", bad_hash, 3, bad_hash.size()),
       "pack " + id + " contains a noncanonical blob identity A"},
      {id, hand_pack("abc", bad_len, 3, bad_len.size()),
       "pack blob stored length 3 is inconsistent with None and uncompressed length 4"},
  };
  for (const auto& c : cases) {
    auto r = parse_pack_v2(c.name, c.pack);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  EXPECT_TRUE(parse_pack_v2(id, hand_pack("abc", R"({"entries":[]})", 3, 14)).error().is_user(ErrorKind::RepoCorrupt) ==
              false);
  EXPECT_TRUE(parse_pack_v2(id, hand_pack("abc", entry, 3, entry.size() + 1)).error().is_user(ErrorKind::RepoCorrupt));

  // Slack between trailer and footer is accepted; a blob may end exactly at the trailer.
  std::string slack = entry + "  ";
  auto reader = parse_pack_v2(id, hand_pack("abc", slack, 3, entry.size()));
  ASSERT_TRUE(reader) << reader.error().to_string();
  EXPECT_EQ(text_of(*extract_blob_from_pack(*reader, 0, 3, 3, BlobCompression::None)), "abc");
  auto beyond = extract_blob_from_pack(*reader, 1, 3, 3, BlobCompression::None);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().to_string(), "blob entry out of bounds in pack " + id);
}

// Bytes this thread has read through system calls, less what reading the
// count itself cost: the kernel's "rchar" of this thread, whose own reading
// adds the length of the text read.
class ReadCounter {
 public:
  std::uint64_t since_last() {
    std::uint64_t before = value_ + last_text_;
    sample();
    return value_ - before;
  }
  ReadCounter() { sample(); }

 private:
  void sample() {
    int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    std::string text;
    char buf[512];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) ::close(fd);
    auto at = text.find("rchar: ");
    value_ = at == std::string::npos ? 0 : std::stoull(text.substr(at + 7));
    last_text_ = text.size();
  }
  std::uint64_t value_ = 0, last_text_ = 0;
};

TEST(PackV2, LocalPlaintextPackReadsOnlyTrailerAndTheBlob) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  store::RepoStore s = local_store(*context, dir.path(), false);
  const auto blobs = mixed_blobs();
  auto written = write_pack_v2(builder_of(blobs), s);
  ASSERT_TRUE(written);
  auto path = store::local_path_of_repository_key(s, *pack_key(written->pack_id));
  ASSERT_TRUE(path);
  std::uint64_t size = std::filesystem::file_size(*path);
  std::uint64_t body = 0;
  for (const auto& b : blobs) body += b.stored.size();
  std::uint64_t trailer = size - body - 24;

  ReadCounter reads;
  auto reader = open_local_pack_reader(platform::default_file_system(), *path, nullptr);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reads.since_last(), 24 + trailer);
  const PackEntry& e = reader->entries()[1];  // a zstd blob
  auto content = extract_blob_from_pack(*reader, e.offset, e.len, e.uncompressed_len, e.compression);
  ASSERT_TRUE(content);
  EXPECT_TRUE(*content == blobs[1].content);
  EXPECT_EQ(reads.since_last(), e.len);
  const PackEntry& raw = reader->entries()[3];
  ASSERT_TRUE(extract_blob_from_pack(*reader, raw.offset, raw.len, raw.uncompressed_len, raw.compression));
  EXPECT_EQ(reads.since_last(), raw.len);
}

TEST(PackV2, LocalFileChecks) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  const std::string id(64, 'd');
  auto file = [&](std::string name, const Bytes& bytes) {
    auto p = dir / name;
    bk::test::write_file(p, text_of(bytes));
    return p;
  };
  EXPECT_EQ(
      open_local_pack_reader(platform::default_file_system(), file(id, Bytes(23, 0)), nullptr).error().to_string(),
      "pack too small: " + (dir / id).string());
  EXPECT_EQ(open_local_pack_reader(platform::default_file_system(), file(id, hand_pack("", "", 0, 0)), nullptr)
                .error()
                .to_string(),
            "json error: EOF while parsing a value at line 1 column 0");
  auto misnamed = file("pack", hand_pack("", R"({"entries":[]})", 0, 14));
  EXPECT_EQ(open_local_pack_reader(platform::default_file_system(), misnamed, nullptr).error().to_string(),
            "pack path does not end in a canonical BLAKE3 identity: " + misnamed.string());

  // Sealed: the bytes must hash to the name before anything is decrypted.
  store::RepoStore sealed = memory_store(*context, true);
  auto encoded = encode_pack(builder_of({make_blob(content_of(10, 1, false), false)}), sealed);
  ASSERT_TRUE(encoded);
  auto good = file(encoded->pack_id, encoded->stored);
  ASSERT_TRUE(open_local_pack_reader(platform::default_file_system(), good, sealed.keys.get()));
  auto wrong = file(std::string(64, 'e'), encoded->stored);
  EXPECT_EQ(open_local_pack_reader(platform::default_file_system(), wrong, sealed.keys.get()).error().to_string(),
            "stored pack identity mismatch: key declares " + std::string(64, 'e') + ", stored bytes hash to " +
                encoded->pack_id);
}

class RecordingBudget final : public ParseMemoryBudget {
 public:
  Status reserve(std::uint64_t bytes) override {
    reserved += bytes;
    return {};
  }
  void release(std::uint64_t bytes) override { released += bytes; }
  std::uint64_t reserved = 0, released = 0;
};

TEST(PackV2, LoaderChargesItsBudget) {
  auto context = bk::test::make_test_context();
  EXPECT_EQ(pack_parse_memory_estimate(0), 1248u);
  EXPECT_EQ(pack_parse_memory_estimate(51), 1564u);
  EXPECT_EQ(pack_parse_memory_estimate(UINT64_MAX), UINT64_MAX);

  store::RepoStore s = memory_store(*context, false);
  auto written = write_pack_v2(builder_of({make_blob(content_of(100, 1, true), true)}), s);
  ASSERT_TRUE(written);
  std::uint64_t size = *store::repository_object_size(s, *pack_key(written->pack_id));
  RecordingBudget budget;
  {
    auto whole = load_pack_reader(s, written->pack_id, true, budget);
    ASSERT_TRUE(whole);
    EXPECT_EQ(budget.reserved, 2 * size + pack_parse_memory_estimate(size));
    EXPECT_EQ(budget.released, 0u);
  }
  EXPECT_EQ(budget.released, budget.reserved);

  EXPECT_EQ(load_pack_reader(s, std::string(64, 'A'), true, budget).error().to_string(),
            "invalid pack id: " + std::string(64, 'A'));
  // A pack stored under another pack's key fails its identity check and gives its charge back.
  const std::string other(64, '0');
  ASSERT_TRUE(store::write_repository_object(s, *pack_key(other), stored_object(s, written->pack_id)));
  budget = RecordingBudget{};
  auto mismatch = load_pack_reader(s, other, true, budget);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string().substr(0, 30), "stored pack identity mismatch:");
  EXPECT_GT(budget.reserved, 0u);
  EXPECT_EQ(budget.released, budget.reserved);
}

}  // namespace
}  // namespace bk::pack
