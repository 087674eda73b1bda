// Spool files: records written as compressed JSON lines come back identical
// and in order, once; the phases, names, removal and failures.

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "engine/backup/spool_file.hpp"
#include "engine/scanner/out_item.hpp"
#include "engine/scanner/spooled_scan_entry.hpp"
#include "support/failing_random.hpp"
#include "support/temp_dir.hpp"

namespace bk::backup {
namespace {

using scanner::OutEntry;
using scanner::OutItem;
using scanner::OutKeep;

OutItem item(std::size_t i) {
  if (i % 7 == 3) return OutItem{OutKeep{"keep/" + std::to_string(i), i % 2 == 0, i % 3 == 0}};
  OutEntry e;
  e.entry.source_root_id = "root";
  e.entry.path = "dir/\u00e9t\u00e9/file-" + std::to_string(i) + "\n";
  e.entry.size = i;
  e.entry.mtime = -static_cast<std::int64_t>(i);
  e.entry.hash = std::string(64, 'a');
  if (i % 2) e.cache = scanner::SpooledCache{"root", e.entry.path, "m", "id", i, -1, 2, 3, "h"};
  return OutItem{e};
}

std::size_t spool_files_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) n += f.path().extension() == ".spool";
  return n;
}

TEST(SpoolFile, RecordsComeBackIdenticalAndInOrder) {
  test::TempDir dir;
  auto spool =
      SpoolFile::create(platform::default_file_system(), dir / "backup-spool" / "nested");  // made when missing
  ASSERT_TRUE(spool) << spool.error().to_string();
  constexpr std::size_t kCount = 100'000;
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(spool->write(item(i)));
  EXPECT_EQ(spool->records_written(), kCount);

  std::size_t read = 0;
  for (;;) {
    auto batch = spool->read_batch<OutItem>(kScanSpoolBatch);
    ASSERT_TRUE(batch) << batch.error().to_string();
    if (batch->empty()) break;
    for (auto& got : *batch) ASSERT_EQ(got, item(read++));
  }
  EXPECT_EQ(read, kCount);
  // After the end, reading keeps answering the end.
  EXPECT_TRUE(spool->read_batch<OutItem>(10)->empty());
  EXPECT_FALSE(*spool->read_next<OutItem>());

  // The file holds a zstd stream, far smaller than its lines.
  std::ifstream file(spool->path(), std::ios::binary);
  std::string head(4, '\0');
  file.read(head.data(), 4);
  EXPECT_EQ(head, std::string("\x28\xB5\x2F\xFD", 4));
  EXPECT_LT(std::filesystem::file_size(spool->path()), kCount * 20);
}

TEST(SpoolFile, WritingAfterReadingIsRefused) {
  test::TempDir dir;
  auto spool = SpoolFile::create(platform::default_file_system(), dir.path());
  ASSERT_TRUE(spool);
  ASSERT_TRUE(spool->write(item(1)));
  ASSERT_TRUE(*spool->read_next<OutItem>());
  auto late = spool->write(item(2));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "a temporary list was written after it was read");
  EXPECT_FALSE(*spool->read_next<OutItem>());
}

TEST(SpoolFile, EmptySpoolIsExhaustedAtOnce) {
  test::TempDir dir;
  auto spool = SpoolFile::create(platform::default_file_system(), dir.path());
  ASSERT_TRUE(spool);
  auto batch = spool->read_batch<scanner::SpooledScanEntry>(kScanSpoolBatch);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->empty());
  EXPECT_TRUE(spool->read_batch<scanner::SpooledScanEntry>(kScanSpoolBatch)->empty());
}

TEST(SpoolFile, ALineOfAnotherRecordFailsWithTheReadingError) {
  test::TempDir dir;
  auto spool = SpoolFile::create(platform::default_file_system(), dir.path());
  ASSERT_TRUE(spool);
  scanner::SpooledScanEntry scanned;
  scanned.path = "a";
  ASSERT_TRUE(spool->write(scanned));
  auto wrong = spool->read_next<OutItem>();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(),
            "json error: unknown variant `p`, expected `Entry` or `Keep` at line 1 column 4");
}

TEST(SpoolFile, ALineLongerThanTheLimitFailsBeforeItIsGathered) {
  scanner::SpooledScanEntry scanned;
  scanned.path = std::string(std::size_t{4} << 20, 'a');  // expands from a few hundred compressed bytes
  const std::size_t line_len = record::to_json(scanned).size();
  struct Case {
    std::size_t limit;
    bool reads;
  } cases[] = {{line_len, true}, {line_len - 1, false}, {std::size_t{1} << 20, false}};
  for (const auto& c : cases) {
    test::TempDir dir;
    auto spool = SpoolFile::create(platform::default_file_system(), dir.path(), c.limit);
    ASSERT_TRUE(spool);
    ASSERT_TRUE(spool->write(scanned));
    auto got = spool->read_next<scanner::SpooledScanEntry>();
    EXPECT_LT(std::filesystem::file_size(spool->path()), 4096u);
    if (c.reads) {
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, scanned);
      continue;
    }
    ASSERT_FALSE(got) << c.limit;
    EXPECT_TRUE(got.error().is_io_kind(IoKind::InvalidData));
    EXPECT_EQ(got.error().to_string(), fmt::format("io error: a temporary file holds a line longer than {} bytes", c.limit));
  }
}

TEST(SpoolFile, NamesAreRandomAndFilesGoAwayWithTheirHandles) {
  test::TempDir dir;
  {
    auto a = SpoolFile::create(platform::default_file_system(), dir.path());
    auto b = SpoolFile::create(platform::default_file_system(), dir.path());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().filename().string().size(), 24u + 6u);
    ASSERT_TRUE(b->write(item(0)));
    ASSERT_TRUE(b->read_next<OutItem>());
    EXPECT_EQ(spool_files_in(dir.path()), 2u);
  }
  EXPECT_EQ(spool_files_in(dir.path()), 0u);  // one was still writing, one reading

  auto unnamed =
      SpoolFile::create(platform::default_file_system(), dir.path(), kMaxSpoolLineLen, bk::test::FailingRandom(EIO));
  ASSERT_FALSE(unnamed);
  EXPECT_TRUE(unnamed.error().to_string().starts_with("could not name a temporary file: ")) << unnamed.error().to_string();
}

TEST(SpoolFile, AFolderThatCannotBeMadeFails) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  auto spool = SpoolFile::create(platform::default_file_system(), dir / "file" / "spool");
  ASSERT_FALSE(spool);
  EXPECT_TRUE(spool.error().is_io());
}

}  // namespace
}  // namespace bk::backup
