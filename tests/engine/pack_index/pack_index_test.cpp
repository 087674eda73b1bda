// Durable pack-index records: their forms, the record rules with their exact
// messages, whole-object loading and writing, and the two streaming searches
// (one blob; a wanted set), each read from memory and byte by byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/pack_index/pack_index_find.hpp"
#include "engine/pack_index/pack_index_object.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/record/record.hpp"
#include "support/test_context.hpp"

namespace bk::pack_index {
namespace {

using C = BlobCompression;

const std::string P1(64, 'a');
const std::string P2(64, 'b');
const std::string PU(64, 'A');
const std::string H1(64, '1');
const std::string H2(64, '2');
const std::string H3(64, '3');

// Replaces the placeholders P1, P2, PU, H1, H2, H3 by their identities.
std::string expand(std::string text) {
  for (auto [token, value] : {std::pair{"P1", &P1}, {"P2", &P2}, {"PU", &PU}, {"H1", &H1}, {"H2", &H2}, {"H3", &H3}}) {
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value->size()))
      text.replace(at, 2, *value);
  }
  return text;
}

// A short form of a blob entry: hash, offset, len, uncompressed_len, compression.
std::string blob(const std::string& hash, std::uint64_t len = 5, std::uint64_t ulen = 5, std::string_view comp = "none") {
  return fmt::format(R"({{"hash":"{}","offset":0,"len":{},"uncompressed_len":{},"compression":"{}"}})", hash, len, ulen,
                     comp);
}

std::string describe(const Result<std::optional<BlobLocation>>& r) {
  if (!r) return r.error().to_string();
  if (!*r) return "none";
  const BlobLocation& l = **r;
  return fmt::format("{}:{}/{}/{}/{}/{}/{}", l.pack_id->substr(0, 1), l.offset, l.len, l.uncompressed_len,
                     pack::blob_compression_label(l.compression), l.frame_file_offset, l.frame_len);
}

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? record::to_json(*r) : r.error().text();
}

struct FormCase {
  std::string input;
  std::string expected;
};

TEST(PackIndexForms, BlobRefAndItsReadOnlyTwin) {
  std::vector<FormCase> cases = {
      {R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3})",
       R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3,"compression":"none","frame_file_offset":0,"frame_len":0})"},
      {R"(["h",1,2,3])",
       R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3,"compression":"none","frame_file_offset":0,"frame_len":0})"},
      {R"(["h",1,2,3,"zstd",7,8])",
       R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3,"compression":"zstd","frame_file_offset":7,"frame_len":8})"},
      {R"({"x":[{}],"frame_len":8,"hash":"h","offset":1,"len":2,"uncompressed_len":3})",
       R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3,"compression":"none","frame_file_offset":0,"frame_len":8})"},
      {R"(["h",1,2])", "invalid length 3, expected struct NAME with 7 elements at line 1 column 9"},
      {R"(["h",1,2,3,"none",0,0,0])", "trailing characters at line 1 column 23"},
      {R"({"hash":"h","offset":1,"len":2})", "missing field `uncompressed_len` at line 1 column 31"},
      {R"({"hash":"h","offset":1,"offset":1})", "duplicate field `offset` at line 1 column 31"},
      {R"({"hash":"h","offset":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"hash":"h","offset":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
      {R"({"hash":"h","offset":1,"len":2,"uncompressed_len":3,"compression":"lz4"})",
       "unknown variant `lz4`, expected `none` or `zstd` at line 1 column 71"},
      {R"("h")", "invalid type: string \"h\", expected struct NAME at line 1 column 3"},
  };
  for (const auto& c : cases) {
    for (std::string name : {"BlobRef", "RequiredBlobRef"}) {
      std::string expected = c.expected;
      if (auto at = expected.find("NAME"); at != std::string::npos) expected.replace(at, 4, name);
      std::string got = name == "BlobRef" ? outcome(record::from_json<BlobRef>(c.input))
                                          : outcome(record::from_json<RequiredBlobRef>(c.input));
      EXPECT_EQ(got, expected) << name << " " << c.input;
    }
  }
}

TEST(PackIndexForms, PackIndexRecord) {
  std::vector<FormCase> cases = {
      {expand(R"({"pack_id":"P1","blobs":[]})"), expand(R"({"pack_id":"P1","blobs":[]})")},
      {expand(R"(["P1",[]])"), expand(R"({"pack_id":"P1","blobs":[]})")},
      {expand(R"(["P1"])"), "invalid length 1, expected struct PackIndexRecord with 2 elements at line 1 column 68"},
      {R"({"blobs":[]})", "missing field `pack_id` at line 1 column 12"},
      {expand(R"({"pack_id":"P1"})"), "missing field `blobs` at line 1 column 78"},
      {expand(R"({"Pack_id":"P1","blobs":[]})"), "missing field `pack_id` at line 1 column 89"},
      {expand(R"({"pack_id":null,"blobs":[]})"), "invalid type: null, expected a string at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(record::from_json<PackIndexRecord>(c.input)), c.expected) << c.input;
}

TEST(PackIndexRules, BlobRulesInOrder) {
  const std::uint64_t kMax = UINT64_MAX;
  struct RuleCase {
    BlobRef blob;
    std::string expected;  // empty: valid
  };
  std::vector<RuleCase> cases = {
      {{H1, 9, 5, 5, C::None, 0, 0}, ""},
      {{H1, 0, 4194304, 4194304, C::None, 0, 0}, ""},
      {{H1, 0, 100, 200, C::Zstd, 12345, 140}, ""},  // a version-3 blob
      {{H1, 0, 100, 200, C::Zstd, kMax - 140, 140}, ""},
      {{PU, 0, 5, 5, C::None, 0, 0}, "durable pack index contains noncanonical blob identity " + PU},
      {{H1.substr(1), 0, 0, 0, C::None, 0, 0}, "durable pack index contains noncanonical blob identity " + H1.substr(1)},
      {{H1, 0, 4194305, 4194305, C::None, 0, 0},
       "pack blob declares invalid uncompressed length 4194305; expected 1..=4194304"},
      {{H1, 0, 0, 0, C::None, 0, 0}, "pack blob declares invalid uncompressed length 0; expected 1..=4194304"},
      {{H1, 0, 5, 5, C::Zstd, 0, 0}, "pack blob stored length 5 is inconsistent with Zstd and uncompressed length 5"},
      {{H1, 0, 4, 5, C::None, 0, 0}, "pack blob stored length 4 is inconsistent with None and uncompressed length 5"},
      {{H1, kMax, 5, 5, C::None, 0, 0}, "durable pack index blob " + H1 + " range overflows"},
      {{H1, 0, 5, 5, C::None, 3, 0}, "durable pack index blob " + H1 + " has a frame offset without a frame length"},
      {{H1, 1, 100, 200, C::Zstd, 0, 140}, "durable pack index v3 blob " + H1 + " has a nonzero plaintext-frame offset"},
      {{H1, 0, 100, 200, C::Zstd, 0, 100},
       "durable pack index v3 blob " + H1 +
           " frame length 100 does not equal stored length plus authenticated framing 140"},
      {{H1, 0, 100, 200, C::Zstd, kMax - 139, 140}, "durable pack index blob " + H1 + " frame range overflows"},
  };
  for (const auto& c : cases) {
    auto r = check_blob_ref(c.blob);
    EXPECT_EQ(r ? "" : r.error().to_string(), c.expected) << c.expected;
    auto rec = check_pack_index_record(PackIndexRecord{P1, {BlobRef{H2, 0, 1, 1}, c.blob}});
    EXPECT_EQ(rec ? "" : rec.error().to_string(), c.expected);
    if (!rec) {
      EXPECT_EQ(rec.error().which(), EngineError::Case::Other);
    }
  }
  auto bad_pack = check_pack_index_record(PackIndexRecord{PU, {BlobRef{PU, 0, 0, 0}}});
  EXPECT_EQ(bad_pack.error().to_string(), "durable pack index contains noncanonical pack identity " + PU);
  EXPECT_EQ(check_requested_blob_identity(H1.substr(2)).error().to_string(),
            "restore requested a noncanonical blob identity " + H1.substr(2));
  EXPECT_TRUE(check_requested_blob_identity(H1));
}

TEST(PackIndexObject, WritesCheckedCompactArraysUnderTheirHash) {
  auto empty = pack_index_object_text({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]");
  // The key of an object is frozen by its bytes.
  EXPECT_EQ(pack_index_object_key("[]"), "index/d53d18c23212ea7b6300594bb89bce60218f6eff2b9d628b8cc42d3e79bbd5ab.json");

  std::vector<PackIndexRecord> records = {{P1, {BlobRef{H1, 0, 5, 5}, BlobRef{H2, 0, 3, 9, C::Zstd, 64, 43}}},
                                          {P2, {}}};
  auto text = pack_index_object_text(records);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expand(R"([{"pack_id":"P1","blobs":[)"
                          R"({"hash":"H1","offset":0,"len":5,"uncompressed_len":5,"compression":"none","frame_file_offset":0,"frame_len":0},)"
                          R"({"hash":"H2","offset":0,"len":3,"uncompressed_len":9,"compression":"zstd","frame_file_offset":64,"frame_len":43}]},)"
                          R"({"pack_id":"P2","blobs":[]}])"));
  auto loaded = load_pack_index_object(*text);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, records);

  records.push_back({P1, {BlobRef{H3, 0, 5, 5, C::Zstd}}});
  auto refused = pack_index_object_text(records);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "pack blob stored length 5 is inconsistent with Zstd and uncompressed length 5");
}

// Loads an object whole, from memory and one byte at a time; both must agree.
std::string load_outcome(const std::string& text) {
  auto describe_load = [](PackIndexObjectReader& reader) {
    std::string out;
    for (;;) {
      auto next = reader.next();
      if (!next) return out + next.error().to_string();
      if (!*next) return out + "end";
      out += (*next)->pack_id.substr(0, 1) + fmt::format("({}) ", (*next)->blobs.size());
    }
  };
  PackIndexObjectReader in_memory(text);
  std::string a = describe_load(in_memory);
  record::MemorySource bytewise(text, 1);
  PackIndexObjectReader streamed(bytewise, 16);
  EXPECT_EQ(describe_load(streamed), a) << text;
  return a;
}

TEST(PackIndexObject, LoadsRecordByRecordAndChecksEach) {
  std::vector<FormCase> cases = {
      {"[]", "end"},
      {" [ ] \n", "end"},
      {R"([["P1",[]],{"pack_id":"P2","blobs":[H1_BLOB]}])", "a(0) b(1) end"},
      {R"([["P1"]])",
       "json error: invalid length 1, expected struct PackIndexRecord with 2 elements at line 1 column 69"},
      {R"([{"blobs":[]}])", "json error: missing field `pack_id` at line 1 column 13"},
      {R"([{"pack_id":"P1","blobs":[]},{"pack_id":"PU","blobs":[]}])",
       "a(0) durable pack index contains noncanonical pack identity " + PU},
      {R"([{"pack_id":"P1","blobs":[ZSTD_BLOB]}])",
       "pack blob stored length 5 is inconsistent with Zstd and uncompressed length 5"},
      {R"({"pack_id":"x"})", "json error: invalid type: map, expected a pack-index record array at line 1 column 0"},
      {"[] x", "json error: trailing characters at line 1 column 4"},
      {"", "json error: EOF while parsing a value at line 1 column 0"},
  };
  for (auto& c : cases) {
    std::string input = c.input;
    for (auto [token, value] : {std::pair{std::string("H1_BLOB"), blob(H1)}, {"ZSTD_BLOB", blob(H1, 5, 5, "zstd")}})
      if (auto at = input.find(token); at != std::string::npos) input.replace(at, token.size(), value);
    input = expand(input);
    EXPECT_EQ(load_outcome(input), c.expected) << input;
  }
}

struct FindCase {
  std::string text;                  // with placeholders
  std::vector<std::string> passed;   // passed-over packs
  std::string expected;
};

// Searches for H1, from memory and one byte at a time; both must agree.
std::string find_outcome(const std::string& text, const std::vector<std::string>& passed) {
  IdentitySet passed_over(passed.begin(), passed.end());
  std::string a = describe(find_blob_in_pack_index(text, H1, passed_over));
  record::MemorySource bytewise(text, 1);
  EXPECT_EQ(describe(find_blob_in_pack_index(bytewise, H1, passed_over)), a) << text;
  return a;
}

TEST(PackIndexFinder, FindsTheFirstListedLocation) {
  const std::string b1 = blob(H1, 5, 5);
  const std::string b2 = blob(H2, 7, 7);
  const std::string broken_h1 = blob(H1, 5, 5, "zstd");
  const std::string broken_h2 = blob(H2, 7, 7, "zstd");
  std::vector<FindCase> cases = {
      {"[]", {}, "none"},
      {R"([{"pack_id":"P1","blobs":[B2,B1]}])", {}, "a:0/5/5/None/0/0"},
      {R"([{"blobs":[B2,B1],"pack_id":"P1"}])", {}, "a:0/5/5/None/0/0"},
      {R"([{"pack_id":"P1","blobs":[{"hash":"H1","offset":0,"len":4,"uncompressed_len":9}]}])", {},
       "pack blob stored length 4 is inconsistent with None and uncompressed length 9"},
      {R"([{"pack_id":"P1","blobs":[["H1",0,3,9,"zstd",100,43]]}])", {}, "a:0/3/9/Zstd/100/43"},
      // Other keys are skipped; a later pack_id replaces an earlier one.
      {R"([{"x":{"blobs":1},"pack_id":"P2","pack_id":"P1","blobs":[B1]}])", {}, "a:0/5/5/None/0/0"},
      {R"([{"blobs":[B1]}])", {}, "pack-index record missing pack_id"},
      {R"([{"pack_id":"P1"},{},{"pack_id":"P2","blobs":[B1]}])", {}, "b:0/5/5/None/0/0"},
      // A noncanonical pack fails before the wanted blob is found, also when it does not list it.
      {R"([{"pack_id":"PU","blobs":[B2]},{"pack_id":"P1","blobs":[B1]}])", {},
       "durable pack index contains noncanonical pack identity " + PU},
      // With blobs first, a passed-over pack is not checked; with pack_id first it is.
      {R"([{"blobs":[B1],"pack_id":"PU"},{"pack_id":"P2","blobs":[B1]}])", {PU}, "b:0/5/5/None/0/0"},
      {R"([{"pack_id":"PU","blobs":[B1]}])", {PU}, "durable pack index contains noncanonical pack identity " + PU},
      // Only the wanted blob is checked.
      {R"([{"pack_id":"P1","blobs":[BROKEN_H2,B1]}])", {}, "a:0/5/5/None/0/0"},
      {R"([{"pack_id":"P1","blobs":[BROKEN_H1]}])", {},
       "pack blob stored length 5 is inconsistent with Zstd and uncompressed length 5"},
      // The first listing wins; a broken later one is never examined.
      {R"([{"pack_id":"P2","blobs":[B1]},{"pack_id":"P1","blobs":[BROKEN_H1]}])", {}, "b:0/5/5/None/0/0"},
      {R"([{"pack_id":"P2","blobs":[B1,BROKEN_H1]}])", {}, "b:0/5/5/None/0/0"},
      {R"([{"pack_id":"P2","blobs":[B1]},{"pack_id":"P1","blobs":[B1]}])", {P2}, "a:0/5/5/None/0/0"},
      {R"([{"pack_id":"P2","blobs":[B1]}])", {P2}, "none"},
      // After a match, later elements are skipped unread but must be well-formed, and nothing may follow.
      {R"([{"pack_id":"P1","blobs":[B1,7]},5,"x",{"pack_id":1}])", {}, "a:0/5/5/None/0/0"},
      {R"([{"pack_id":"P1","blobs":[B1]},{"a":}])", {}, "json error: expected value at line 1 column ~"},
      {R"([{"pack_id":"P1","blobs":[B1]}] x)", {}, "json error: trailing characters at line 1 column ~"},
      // A second blobs array needs a second pack_id.
      {R"([{"pack_id":"P2","blobs":[],"blobs":[B1]}])", {}, "pack-index record missing pack_id"},
      // Shapes.
      {R"({"pack_id":"P1"})", {}, "json error: invalid type: map, expected a pack-index record array at line 1 column 0"},
      {R"([["P1",[B1]]])", {}, "json error: invalid type: sequence, expected a pack-index record at line 1 column 1"},
      {R"([{"pack_id":"P1","blobs":{}}])", {},
       "json error: invalid type: map, expected a pack-index blob array at line 1 column ~"},
      {R"([{"blobs":5}])", {}, "json error: invalid type: integer `5`, expected a pack-index blob array at line 1 column ~"},
      {R"([{"pack_id":"P1","blobs":["H1"]}])", {},
       "json error: invalid type: string \"H1\", expected struct RequiredBlobRef at line 1 column ~"},
      {R"([{"pack_id":"P1","blobs":[{"hash":"H1","offset":0,"len":5}]}])", {},
       "json error: missing field `uncompressed_len` at line 1 column ~"},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    for (auto [token, value] : {std::pair{std::string("BROKEN_H1"), broken_h1}, {"BROKEN_H2", broken_h2}, {"B1", b1},
                                {"B2", b2}}) {
      for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    }
    text = expand(text);
    std::string got = find_outcome(text, c.passed);
    c.expected = expand(c.expected);
    // Positions are the reader's business; "~" stands for any column.
    if (auto tilde = c.expected.find('~'); tilde != std::string::npos) {
      EXPECT_EQ(got.substr(0, tilde), c.expected.substr(0, tilde)) << text;
    } else {
      EXPECT_EQ(got, c.expected) << text;
    }
  }
}

TEST(PackIndexFinder, RecursionBudgetCoversReadValuesOnly) {
  std::string deep_skipped = expand(R"([{"x":)") + std::string(200, '[') + std::string(200, ']') + "}]";
  EXPECT_EQ(find_outcome(deep_skipped, {}), "none");
  std::string deep_read = "[" + std::string(130, '[') + std::string(130, ']') + "]";
  EXPECT_EQ(find_outcome(deep_read, {}).find("invalid type: sequence, expected a pack-index record"), 12u);
}

// Applies an object to a wanted set, from memory and one byte at a time.
std::string wanted_outcome(const std::string& text, const IdentitySet& wanted, LocationMap& results) {
  LocationMap copy = results;
  auto r = read_wanted_pack_index_records(text, wanted, results);
  record::MemorySource bytewise(text, 1);
  auto s = read_wanted_pack_index_records(bytewise, wanted, copy);
  EXPECT_EQ(r.has_value(), s.has_value());
  EXPECT_EQ(results, copy);
  std::string out;
  for (const auto& h : {H1, H2, H3})
    if (auto it = results.find(h); it != results.end())
      out += h.substr(0, 1) + "@" + it->second.pack_id->substr(0, 1) + " ";
  return out + (r ? "ok" : r.error().to_string());
}

TEST(PackIndexWanted, CollectsFirstLocationsAndStopsWhenComplete) {
  IdentitySet wanted{H1, H2};
  std::string b1 = blob(H1), b2 = blob(H2), b3 = blob(H3);
  struct WantedCase {
    std::string text;
    std::string expected;
  };
  std::vector<WantedCase> cases = {
      {"[]", "ok"},
      {expand(R"([{"pack_id":"P1","blobs":[)" + b3 + "," + b1 + R"(]},{"blobs":[)" + b2 + "," + b1 +
              R"(],"pack_id":"P2"}])"),
       "1@a 2@b ok"},
      // Complete after the first element: the rest is skipped unread, even a non-record.
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + "," + b2 + R"(]},5,{"pack_id":"PU","blobs":[]}])"), "1@a 2@a ok"},
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + "," + b2 + R"(]},{"a":}])"),
       "1@a 2@a json error: expected value at line 1 column 370"},
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + "," + b2 + R"(]}]])"),
       "1@a 2@a json error: trailing characters at line 1 column 365"},
      // Locations found before a failure stay.
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + R"(]},{"blobs":[]}])"), "1@a pack-index record missing pack_id"},
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + R"(]},{"pack_id":"PU","blobs":[]}])"),
       "1@a durable pack index contains noncanonical pack identity " + PU},
      {expand(R"([{"pack_id":"P1","blobs":[)" + b1 + "," + blob(H1, 5, 5, "zstd") + R"(]}])"),
       "1@a pack blob stored length 5 is inconsistent with Zstd and uncompressed length 5"},
      {R"({"pack_id":1})", "json error: invalid type: map, expected a pack-index record array at line 1 column 0"},
      {R"([[]])", "json error: invalid type: sequence, expected a pack-index record at line 1 column 1"},
  };
  for (const auto& c : cases) {
    LocationMap results;
    EXPECT_EQ(wanted_outcome(c.text, wanted, results), c.expected) << c.text;
  }
  // A complete result is not read again: even a broken object gives no error.
  LocationMap complete;
  complete.emplace(H1, BlobLocation{});
  complete.emplace(H2, BlobLocation{});
  EXPECT_TRUE(read_wanted_pack_index_records("not json", wanted, complete));
}

}  // namespace
}  // namespace bk::pack_index
