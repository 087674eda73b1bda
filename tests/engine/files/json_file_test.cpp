#include "engine/files/json_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::files {
namespace {

struct State {
  std::string name;
  std::uint32_t count = 0;
};
inline auto describe(record::tag<State>) {
  using namespace record;
  return record::record<State>("State", field("name", &State::name), field("count", &State::count).or_default());
}

TEST(JsonFile, ReadsOneRecordWithTrailingWhitespaceOnly) {
  test::TempDir dir;
  test::write_file(dir / "a.json", "{\"name\":\"x\",\"count\":2}\n");
  EXPECT_EQ(read_json_file<State>(dir / "a.json", "test state", 1024, platform::default_file_system()).value().count,
            2u);

  test::write_file(dir / "b.json", "{\"name\":\"x\"} {\"name\":\"y\"}");
  EXPECT_EQ(
      read_json_file<State>(dir / "b.json", "test state", 1024, platform::default_file_system()).error().to_string(),
      "json error: trailing characters at line 1 column 14");

  test::write_file(dir / "empty.json", "");
  EXPECT_EQ(read_json_file<State>(dir / "empty.json", "test state", 1024, platform::default_file_system())
                .error()
                .to_string(),
            "json error: EOF while parsing a value at line 1 column 0");

  auto missing = read_json_file<State>(dir / "none.json", "test state", 1024, platform::default_file_system());
  EXPECT_TRUE(missing.error().is_io_kind(IoKind::NotFound));
}

TEST(JsonFile, CapIsNamedWithTheLabel) {
  test::TempDir dir;
  test::write_file(dir / "settings.json", std::string(8388609, ' '));
  EXPECT_EQ(read_json_file<State>(dir / "settings.json", "app settings", 8388608, platform::default_file_system())
                .error()
                .to_string(),
            "app settings is larger than 8388608 bytes; preserving it for inspection");
}

TEST(JsonFile, WritesPrettyDurablyAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  auto path = dir / "nested" / "deeper" / "state.json";
  ASSERT_TRUE(write_settings_json(path, State{"a", 1}, platform::default_file_system()));
  EXPECT_EQ(test::read_file(path), "{\n  \"name\": \"a\",\n  \"count\": 1\n}");
  ASSERT_TRUE(write_settings_json(path, State{"b", 2}, platform::default_file_system()));
  EXPECT_EQ(read_json_file<State>(path, "state", 1024, platform::default_file_system()).value().name, "b");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);

  auto context = test::make_test_context();
  ASSERT_TRUE(write_latest_receipt(*context, dir.path(), State{"done", 3}));
  EXPECT_EQ(read_json_file<State>(dir / "latest.json", "receipt", 1024, platform::default_file_system()).value().count,
            3u);
  EXPECT_FALSE(std::filesystem::exists(dir / "latest.json.tmp"));
}

TEST(JsonFile, FailedCommitKeepsTheTargetAndRemovesTheTemporaryFile) {
  test::TempDir dir;
  // A folder in the target's place cannot be replaced by a file.
  std::filesystem::create_directories(dir / "state.json" / "inside");
  auto r = write_settings_json(dir / "state.json", State{"a", 1}, platform::default_file_system());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "state.json" / "inside"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace bk::files
