// An enumeration whose unknown-variant message lists its older spellings too,
// in an order of its own; the written names stay the variant names.

#include <gtest/gtest.h>

#include "engine/record/record.hpp"

namespace bk::record {
namespace {

enum class Kind { File, Dir };

struct Holder {
  Kind kind = Kind::File;
};

}  // namespace
}  // namespace bk::record

namespace bk::record {
namespace {

auto describe(tag<Kind>) {
  return enumeration<Kind>({{"file", Kind::File}, {"dir", Kind::Dir}})
      .alias("File", Kind::File)
      .alias("Dir", Kind::Dir)
      .listed_as({"File", "file", "Dir", "dir"});
}
auto describe(tag<Holder>) { return record<Holder>("Holder", field("kind", &Holder::kind)); }

TEST(EnumListing, MessageListsTheGivenNamesAndWritingKeepsVariantNames) {
  auto bad = from_json<Holder>(R"({"kind":"FILE"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unknown variant `FILE`, expected one of `File`, `file`, `Dir`, `dir` at line 1 column 14");
  auto bad_value = from_json_value<Holder>(nlohmann::json::parse(R"({"kind":"x"})"));
  EXPECT_EQ(bad_value.error().text(), "unknown variant `x`, expected one of `File`, `file`, `Dir`, `dir`");
  auto old = from_json<Holder>(R"({"kind":"Dir"})");
  ASSERT_TRUE(old);
  EXPECT_EQ(to_json(*old), R"({"kind":"dir"})");
}

}  // namespace
}  // namespace bk::record
