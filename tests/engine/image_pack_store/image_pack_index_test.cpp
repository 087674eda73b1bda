// The image pack index: its pretty written form, the reading rules of its
// Parts' edge cases, and the store's acceptance checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image_pack_store/image_pack_index.hpp"
#include "engine/record/record.hpp"

namespace bk::image_pack_store {
namespace {

TEST(ImagePackIndexForm, WritesPrettyInDeclarationOrder) {
  ImagePackIndex index{1, "p", {{"h", 0, 10, 20}}};
  EXPECT_EQ(record::to_json_pretty(index),
            "{\n"
            "  \"version\": 1,\n"
            "  \"pack_id\": \"p\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"hash\": \"h\",\n"
            "      \"offset\": 0,\n"
            "      \"stored_size\": 10,\n"
            "      \"plaintext_size\": 20\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = record::from_json<ImagePackIndex>(record::to_json_pretty(index));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, index);
}

TEST(ImagePackIndexForm, ReadingEdgeCases) {
  struct Case {
    std::string input;
    std::string expected;
  };
  std::vector<Case> cases = {
      {R"({"version":1,"pack_id":"p","entries":[],"note":"x"})", R"({"version":1,"pack_id":"p","entries":[]})"},
      {R"([1,"p",[["h",1,2,3]]])",
       R"({"version":1,"pack_id":"p","entries":[{"hash":"h","offset":1,"stored_size":2,"plaintext_size":3}]})"},
      {R"([1,"p"])", "invalid length 2, expected struct ImagePackIndex with 3 elements at line 1 column 7"},
      {R"({"version":4294967296,"pack_id":"p","entries":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"version":"1","pack_id":"p","entries":[]})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {R"({"entries":[],"pack_id":"p"})", "missing field `version` at line 1 column 28"},
      {R"({"version":1,"entries":[]})", "missing field `pack_id` at line 1 column 26"},
      {R"({"version":1,"pack_id":"p","entries":[{"hash":"h","offset":0,"stored_size":1}]})",
       "missing field `plaintext_size` at line 1 column 77"},
      {R"({"version":1,"pack_id":"p","entries":null})", "invalid type: null, expected a sequence at line 1 column 41"},
  };
  for (const auto& c : cases) {
    auto r = record::from_json<ImagePackIndex>(c.input);
    EXPECT_EQ(r ? record::to_json(*r) : r.error().text(), c.expected) << c.input;
  }
}

TEST(ImagePackIndexChecks, VersionAndEntries) {
  EXPECT_TRUE(check_image_pack_index({1, "p", {{"h", 0, 1, 1}}}));
  EXPECT_EQ(check_image_pack_index({2, "p", {{"h", 0, 1, 1}}}).error().to_string(),
            "unsupported image pack index version 2");
  EXPECT_EQ(check_image_pack_index({1, "p", {}}).error().to_string(), "image pack index has no entries");
}

}  // namespace
}  // namespace bk::image_pack_store
