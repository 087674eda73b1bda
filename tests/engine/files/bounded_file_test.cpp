#include "engine/files/bounded_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace bk::files {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::string outcome(const Result<std::vector<std::uint8_t>>& r) {
  return r ? std::string(r->begin(), r->end()) : "ERR " + r.error().to_string();
}

TEST(ReadRegularFileBounded, ReadsOneRegularFileUpToTheCap) {
  TempDir t;
  write_file(t / "exact", "0123456789");
  write_file(t / "over", "0123456789A");
  write_file(t / "empty", "");
  fs::create_directory(t / "folder");
  fs::create_symlink(t / "exact", t / "link");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);

  const std::string not_one = "ERR record is not one regular non-reparse file; preserving it for inspection";
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"exact", "0123456789"},
      {"over", "ERR record is larger than 10 bytes; preserving it for inspection"},
      {"empty", ""},
      {"folder", not_one},
      {"link", not_one},
      {"fifo", not_one},
      {"missing", "ERR io error: The system cannot find the file specified. (os error 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_regular_file_bounded(t / c.name, "record", 10, platform::default_file_system())), c.expected)
        << c.name;

  auto missing = read_regular_file_bounded(t / "missing", "record", 10, platform::default_file_system());
  EXPECT_TRUE(missing.error().is_io_kind(IoKind::NotFound));
  auto refused = read_regular_file_bounded(t / "link", "record", 10, platform::default_file_system());
  EXPECT_EQ(refused.error().which(), EngineError::Case::Other);
  EXPECT_EQ(test::read_file(t / "link"), "0123456789");  // left as it was
}

TEST(ReadRegularFileBounded, LabelAndCapStandVerbatimInTheText) {
  TempDir t;
  const std::uint64_t cap = 8388608;
  {
    write_file(t / "settings.json", "");
    fs::resize_file(t / "settings.json", cap + 1);
  }
  auto r = read_regular_file_bounded(t / "settings.json", "app settings", cap, platform::default_file_system());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "app settings is larger than 8388608 bytes; preserving it for inspection");
  fs::resize_file(t / "settings.json", cap);
  auto whole = read_regular_file_bounded(t / "settings.json", "app settings", cap, platform::default_file_system());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), cap);
}

TEST(ReadRegularFileBounded, RefusesAFileThatReadsOtherThanItsSize) {
  // The kernel reports a size of 0 for this file but gives its text when read:
  // it reads like a file that grows while it is being read.
  const fs::path status = "/proc/self/status";
  auto small = read_regular_file_bounded(status, "process status", 10, platform::default_file_system());
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().to_string(),
            "process status grew beyond 10 bytes while it was being read; preserving it for inspection");
  auto large = read_regular_file_bounded(status, "process status", 1 << 20, platform::default_file_system());
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().to_string(),
            "process status changed size while it was being read; preserving it for inspection");
}

}  // namespace
}  // namespace bk::files
