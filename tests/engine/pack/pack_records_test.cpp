// Chunk references, pack entries and the version-2 pack tail: their JSON forms,
// the fixed bytes of the trailer and footer, and the checks made on read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pack/chunk_ref.hpp"
#include "engine/pack/pack_trailer.hpp"
#include "engine/record/record.hpp"
#include "support/test_context.hpp"

namespace bk::pack {
namespace {

const std::string kHash(64, 'a');
const std::string kHash2 = std::string(63, '0') + "1";

struct Case {
  std::string input;
  std::string expected;  // the compact form written back, or the error text
};

template <class T>
void check_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = record::from_json<T>(c.input);
    EXPECT_EQ(r ? record::to_json(*r) : r.error().text(), c.expected) << c.input;
  }
}

TEST(ChunkRefForm, ReadsAndWrites) {
  check_cases<ChunkRef>({
      {R"({"hash":"h","len":4294967295})", R"({"hash":"h","len":4294967295})"},
      {R"({"len":7,"hash":"h","extra":{"any":[1,2]}})", R"({"hash":"h","len":7})"},
      {R"(["h",7])", R"({"hash":"h","len":7})"},
      {R"({"hash":"h","len":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"hash":"h","len":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"hash":"h","len":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
      {R"({"hash":"h"})", "missing field `len` at line 1 column 12"},
      {R"({"hash":"h","hash":"h","len":1})", "duplicate field `hash` at line 1 column 18"},
      {R"(["h"])", "invalid length 1, expected struct ChunkRef with 2 elements at line 1 column 5"},
      {R"({"hash":null,"len":1})", "invalid type: null, expected a string at line 1 column 12"},
  });
}

TEST(PackEntryForm, ReadsAndWrites) {
  check_cases<PackEntry>({
      {R"({"hash":"h","offset":0,"len":5,"uncompressed_len":5})",
       R"({"hash":"h","offset":0,"len":5,"uncompressed_len":5,"compression":"none"})"},
      {R"(["h",18446744073709551615,5,9,"zstd"])",
       R"({"hash":"h","offset":18446744073709551615,"len":5,"uncompressed_len":9,"compression":"zstd"})"},
      {R"(["h",1,5,5])", R"({"hash":"h","offset":1,"len":5,"uncompressed_len":5,"compression":"none"})"},
      {R"(["h",1,5])", "invalid length 3, expected struct PackEntry with 5 elements at line 1 column 9"},
      {R"({"hash":"h","offset":18446744073709551616,"len":5,"uncompressed_len":5})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 41"},
      // A chunk length above 32 bits is fine for a stored blob length.
      {R"({"hash":"h","offset":0,"len":4294967296,"uncompressed_len":1})",
       R"({"hash":"h","offset":0,"len":4294967296,"uncompressed_len":1,"compression":"none"})"},
      {R"({"hash":"h","offset":0,"len":5,"uncompressed_len":5,"compression":"ZSTD"})",
       "unknown variant `ZSTD`, expected `none` or `zstd` at line 1 column 72"},
      {R"({"hash":"h","offset":0,"len":5,"uncompressed_len":5,"compression":null})",
       "expected value at line 1 column 67"},
      {R"({"hash":"h","offset":0,"len":5})", "missing field `uncompressed_len` at line 1 column 31"},
  });
  check_cases<PackTrailer>({
      {R"({"entries":[]})", R"({"entries":[]})"},
      {R"([[]])", R"({"entries":[]})"},
      {R"([])", "invalid length 0, expected struct PackTrailer with 1 element at line 1 column 2"},
      {R"({"entries":[{"hash":"h","offset":0,"len":1,"uncompressed_len":1},{"hash":"h"}]})",
       "missing field `offset` at line 1 column 77"},
  });
}

// The pack's bytes are hashed into its identity: body, trailer and footer are frozen here.
TEST(PackTail, GoldenBytes) {
  std::string pack = "xyzab";
  PackTrailer trailer{{PackEntry{kHash, 0, 3, 3, BlobCompression::None},
                       PackEntry{kHash2, 3, 2, 7, BlobCompression::Zstd}}};
  append_pack_tail(pack, trailer);
  std::string text = R"({"entries":[{"hash":")" + kHash + R"(","offset":0,"len":3,"uncompressed_len":3,"compression":"none"},)" +
                     R"({"hash":")" + kHash2 + R"(","offset":3,"len":2,"uncompressed_len":7,"compression":"zstd"}]})";
  ASSERT_EQ(text.size(), 0x11fu);
  std::string expected = "xyzab" + text + std::string("FWPK\x01\x00\x00\x00", 8) +
                         std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8) +
                         std::string("\x1f\x01\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(pack, expected);

  auto footer = parse_pack_footer("p", pack);
  ASSERT_TRUE(footer) << footer.error().to_string();
  EXPECT_EQ(*footer, (PackFooter{5, 0x11f}));
  auto entries = read_pack_trailer("p", std::string_view(pack).substr(5, 0x11f));
  ASSERT_TRUE(entries) << entries.error().to_string();
  EXPECT_EQ(*entries, trailer.entries);

  std::string empty;
  append_pack_tail(empty, PackTrailer{});
  EXPECT_EQ(empty, std::string(R"({"entries":[]})") + std::string("FWPK\x01\x00\x00\x00", 8) + std::string(8, '\0') +
                       std::string("\x0e\x00\x00\x00\x00\x00\x00\x00", 8));
}

std::string footer_bytes(std::string_view magic, std::uint32_t version, std::uint64_t offset, std::uint64_t len) {
  std::string out(magic);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(version >> (8 * i)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(offset >> (8 * i)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(len >> (8 * i)));
  return out;
}

TEST(PackTail, FooterChecks) {
  struct FooterCase {
    std::string pack;
    std::string expected;
    bool repo_corrupt = false;
  };
  std::vector<FooterCase> cases = {
      {std::string(23, 'x'), "pack too small: p"},
      {footer_bytes("FWPX", 1, 0, 0), "bad pack magic: p"},
      {footer_bytes("FWPK", 2, 0, 0), "unsupported pack version 2 in p"},
      {"ab" + footer_bytes("FWPK", 1, 3, 0), "corrupt pack trailer bounds: p", true},
      {"ab" + footer_bytes("FWPK", 1, 1, 2), "corrupt pack trailer bounds: p", true},
      {"ab" + footer_bytes("FWPK", 1, 2, UINT64_MAX), "corrupt pack trailer bounds: p", true},
  };
  for (const auto& c : cases) {
    auto r = parse_pack_footer("p", c.pack);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error().to_string(), c.expected);
    EXPECT_EQ(r.error().is_user(ErrorKind::RepoCorrupt), c.repo_corrupt) << c.expected;
  }
  // Slack between trailer and footer is accepted.
  EXPECT_EQ(*parse_pack_footer("p", "abc" + footer_bytes("FWPK", 1, 0, 2)), (PackFooter{0, 2}));
  // Exactly 24 bytes naming an empty trailer: the footer is fine, the trailer text fails as JSON.
  std::string bare = footer_bytes("FWPK", 1, 0, 0);
  auto footer = parse_pack_footer("p", bare);
  ASSERT_TRUE(footer);
  auto entries = read_pack_trailer("p", std::string_view(bare).substr(0, 0));
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().to_string(), "json error: EOF while parsing a value at line 1 column 0");
}

TEST(PackTail, EntryChecks) {
  auto entry = [](std::string hash, std::uint64_t len, std::uint64_t ulen, BlobCompression c) {
    return PackEntry{std::move(hash), 0, len, ulen, c};
  };
  using C = BlobCompression;
  struct EntryCase {
    std::vector<PackEntry> entries;
    std::string expected;  // empty: accepted
  };
  std::vector<EntryCase> cases = {
      {{entry(kHash, 4194304, 4194304, C::None)}, ""},
      {{entry(kHash, 1, 4194304, C::Zstd)}, ""},
      {{entry(kHash, 0, 0, C::None)}, "pack blob declares invalid uncompressed length 0; expected 1..=4194304"},
      {{entry(kHash, 4194305, 4194305, C::None)},
       "pack blob declares invalid uncompressed length 4194305; expected 1..=4194304"},
      {{entry(kHash, 9, 9, C::Zstd)}, "pack blob stored length 9 is inconsistent with Zstd and uncompressed length 9"},
      {{entry(kHash, 0, 9, C::Zstd)}, "pack blob stored length 0 is inconsistent with Zstd and uncompressed length 9"},
      {{entry(kHash, 8, 9, C::None)}, "pack blob stored length 8 is inconsistent with None and uncompressed length 9"},
      // Every hash is tested before any length.
      {{entry(kHash, 0, 0, C::None), entry(std::string(64, 'A'), 1, 1, C::None)},
       "pack p contains a noncanonical blob identity " + std::string(64, 'A')},
      {{entry(kHash.substr(1), 1, 1, C::None)}, "pack p contains a noncanonical blob identity " + kHash.substr(1)},
  };
  for (const auto& c : cases) {
    auto r = check_pack_entries("p", c.entries);
    EXPECT_EQ(r ? std::string() : r.error().to_string(), c.expected);
  }
}

}  // namespace
}  // namespace bk::pack
