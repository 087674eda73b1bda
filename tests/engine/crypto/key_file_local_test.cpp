#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/unlock.hpp"
#include "platform/os_error.hpp"
#include "support/child_process.hpp"
#include "support/syscall_trap.hpp"
#include "support/temp_dir.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

namespace fs = std::filesystem;

KeyFile new_file(std::string_view passphrase) {
  return create_key_file(passphrase, bk::test::test_slot_cost()).value().file;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LocalKeyFile, WriteThenReadBack) {
  bk::test::TempDir dir;
  KeyFile file = new_file("first passphrase");
  ASSERT_TRUE(write_key_file_atomically(file, dir / "keys.json", platform::default_file_system()));
  EXPECT_EQ(bk::test::read_file(dir / "keys.json"), key_file_text(file));
  auto read = read_local_key_file(dir / "keys.json", platform::default_file_system());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, file);

  KeyFile second = new_file("second passphrase");
  ASSERT_TRUE(write_key_file_atomically(second, dir / "keys.json", platform::default_file_system()));
  EXPECT_EQ(*read_local_key_file(dir / "keys.json", platform::default_file_system()), second);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keys.json"});
}

TEST(LocalKeyFile, RefusedFileIsNeverWritten) {
  bk::test::TempDir dir;
  KeyFile file = new_file("first passphrase");
  ASSERT_TRUE(write_key_file_atomically(file, dir / "keys.json", platform::default_file_system()));
  KeyFile bad = file;
  bad.slots.pop_back();
  auto written = write_key_file_atomically(bad, dir / "keys.json", platform::default_file_system());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().to_string(), "keys.json must contain exactly one passphrase slot and one recovery slot");
  EXPECT_EQ(bk::test::read_file(dir / "keys.json"), key_file_text(file));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keys.json"});
}

TEST(LocalKeyFile, SizeBound) {
  bk::test::TempDir dir;
  std::string text = key_file_text(new_file("first passphrase"));
  std::string at_limit = text + std::string(kKeyFileMaxBytes - text.size(), ' ');
  bk::test::write_file(dir / "keys.json", at_limit);
  EXPECT_TRUE(read_local_key_file(dir / "keys.json", platform::default_file_system()));
  bk::test::write_file(dir / "keys.json", at_limit + " ");
  auto refused = read_local_key_file(dir / "keys.json", platform::default_file_system());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "keys.json is unexpectedly large; refusing unbounded key metadata");

  auto missing = read_local_key_file(dir / "nothing.json", platform::default_file_system());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io_kind(IoKind::NotFound));
}

// Only a regular file is read: a named pipe is refused without waiting on it,
// and a link or a folder at the path is refused too.
TEST(LocalKeyFile, OnlyARegularFileIsRead) {
  bk::test::TempDir dir;
  bk::test::write_file(dir / "good.json", key_file_text(new_file("first passphrase")));
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "good.json", dir / "link.json");
  std::filesystem::create_directory(dir / "folder.json");
  for (const char* name : {"pipe.json", "link.json", "folder.json"}) {
    auto refused = read_local_key_file(dir / name, platform::default_file_system());
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().to_string(), "io error: file component is a reparse point or non-file") << name;
  }
}

TEST(LocalKeyFile, NewerFileIsRefusedAsNeedsUpdate) {
  bk::test::TempDir dir;
  std::string text = key_file_text(new_file("first passphrase"));
  text.insert(1, "\"recovery_hint\": \"x\",");
  bk::test::write_file(dir / "keys.json", text);
  auto read = read_local_key_file(dir / "keys.json", platform::default_file_system());
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is_user(ErrorKind::NeedsUpdate)) << read.error().to_string();
}

// A process killed after the temporary file is written and before the rename
// leaves the previous key file whole (and perhaps a stray temporary file).
TEST(LocalKeyFile, KilledBeforeTheRenameLeavesTheOldFile) {
  bk::test::TempDir dir;
  KeyFile old_file = new_file("old passphrase!");
  ASSERT_TRUE(write_key_file_atomically(old_file, dir / "keys.json", platform::default_file_system()));
  KeyFile new_one = new_file("new passphrase!");

  bk::test::Signal reached;
  bk::test::Child child([&] {
    if (!bk::test::stop_at_first_rename(reached)) return 3;
    (void)write_key_file_atomically(new_one, dir / "keys.json", platform::default_file_system());
    return 4;
  });
  ASSERT_TRUE(reached.wait(10000)) << "the child did not reach the rename";
  child.kill_now();

  auto read = read_local_key_file(dir / "keys.json", platform::default_file_system());
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, old_file);
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("keys.json.tmp-" + std::to_string(child.pid()) + "-")) << names[1];
  EXPECT_EQ(*read_local_key_file(dir / names[1], platform::default_file_system()),
            new_one);  // written and flushed, never published
}

// A folder flush that fails after the rename must not be reported as a failed
// write: keys.json is the new file, and a caller that took the failure for "old
// file kept" would drop the new recovery key text. It comes back as a warning.
TEST(LocalKeyFile, AFailedFolderFlushAfterTheRenameIsAWarningNotAFailure) {
  bk::test::TempDir dir;
  KeyFile old_file = new_file("old passphrase!");
  ASSERT_TRUE(write_key_file_atomically(old_file, dir / "keys.json", platform::default_file_system()));
  KeyFile new_one = new_file("new passphrase!");

  bk::test::Child child([&] {
    int log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (log < 0 || !bk::test::record_flushes(log, EIO)) return 3;
    auto written = write_key_file_atomically(new_one, dir / "keys.json", platform::default_file_system());
    if (!written) return 4;
    const auto& unflushed = written->unflushed;
    return unflushed && unflushed->raw_os_error() == platform::io_error_from_errno(EIO).raw_os_error() ? 0 : 5;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*read_local_key_file(dir / "keys.json", platform::default_file_system()), new_one);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keys.json"});
}

}  // namespace
}  // namespace bk::crypto
