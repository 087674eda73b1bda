#include "platform/file_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "platform/os_error.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileSystem;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;
using Call = FaultyFileSystem::Call;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Temporary names "t0", "t1", ... in the order they are asked for.
DurableReplacement numbered_temporaries() {
  DurableReplacement how;
  how.next_temporary = [n = 0]() mutable { return "t" + std::to_string(n++); };
  return how;
}

// Every failure before the rename leaves the old file and no temporary file;
// a folder flush that fails after it leaves the new file and says so.
TEST(ReplaceDurably, EitherTheOldFileStaysOrTheNewOneIsReported) {
  const IoError eio = io_error_from_errno(EIO);
  struct Case {
    const char* name;
    std::optional<Call> fault;
    bool refuse_in_check;
    std::string content;  // of "target" afterwards
    bool unflushed;
  } cases[] = {
      {"replaced", std::nullopt, false, "new", false},
      {"write fails", Call::Write, false, "old", false},
      {"file flush fails", Call::FileFlush, false, "old", false},
      {"check refuses", std::nullopt, true, "old", false},
      {"rename fails", Call::Rename, false, "old", false},
      {"folder flush fails after the rename", Call::FolderFlush, false, "new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    write_file(t / "target", "old");
    FaultyFileSystem files;
    if (c.fault) files.fail(*c.fault, 0, 100, eio);
    Folder folder = *files.open_folder(t.path(), LinkAtEnd::Refuse);
    DurableReplacement how = numbered_temporaries();
    std::string checked;
    how.check = [&](const Folder& in, std::string_view temporary) -> Status {
      File written = BK_TRY(in.open_file(temporary, {}));
      std::uint8_t buffer[16];
      checked.assign(reinterpret_cast<const char*>(buffer), BK_TRY(read_up_to(written, buffer)));
      if (c.refuse_in_check) return fail_other("refused by the check");
      return {};
    };

    auto replaced = replace_durably(folder, "target", bytes_of("new"), how);
    EXPECT_EQ(bool(replaced), c.content == "new") << (replaced ? "" : replaced.error().to_string());
    EXPECT_EQ(read_file(t / "target"), c.content);
    EXPECT_EQ(names_in(t.path()), std::set<std::string>{"target"});
    if (replaced) {
      EXPECT_EQ(checked, "new");
      EXPECT_EQ(replaced->unflushed.has_value(), c.unflushed);
      if (c.unflushed) {
        EXPECT_EQ(replaced->unflushed->raw_os_error(), eio.raw_os_error());
      }
    } else if (c.refuse_in_check) {
      EXPECT_EQ(replaced.error().to_string(), "refused by the check");
    } else {
      EXPECT_EQ(replaced.error().io()->raw_os_error(), eio.raw_os_error());
    }
  }
}

TEST(ReplaceDurably, ATakenTemporaryNameIsLeftAloneAndTheNextOneUsed) {
  TempDir t;
  write_file(t / "t0", "someone else's");
  Folder folder = *default_file_system().open_folder(t.path(), LinkAtEnd::Refuse);
  ASSERT_TRUE(replace_durably(folder, "target", bytes_of("new"), numbered_temporaries()));
  EXPECT_EQ(read_file(t / "target"), "new");
  EXPECT_EQ(read_file(t / "t0"), "someone else's");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"t0", "target"}));
}

TEST(CreateNewDurably, NeverTouchesAnExistingEntryAndLeavesNothingAfterAFailure) {
  TempDir t;
  write_file(t / "taken", "old");
  fs::create_symlink(t / "elsewhere", t / "link");
  FileSystem& files = default_file_system();
  for (const char* name : {"taken", "link"}) {
    auto made = create_new_durably(files, t / name, bytes_of("new"), Permissions::OwnerWrites);
    ASSERT_FALSE(made) << name;
    EXPECT_TRUE(made.error().is(IoKind::AlreadyExists)) << name;
  }
  EXPECT_EQ(read_file(t / "taken"), "old");
  EXPECT_FALSE(fs::exists(t / "elsewhere"));

  FaultyFileSystem failing;
  failing.fail(Call::Write, 0, 1, io_error_from_errno(ENOSPC));
  auto full = create_new_durably(failing, t / "fresh", bytes_of("new"), Permissions::OwnerWrites);
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().is(IoKind::StorageFull));
  EXPECT_FALSE(fs::exists(t / "fresh"));

  auto made = create_new_durably(files, t / "fresh", bytes_of("new"), Permissions::OwnerWrites);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->is_open());
  EXPECT_EQ(read_file(t / "fresh"), "new");
  EXPECT_EQ(fs::status(t / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(RenameNoReplaceByPath, MovesFilesAndFoldersOnlyToAFreeName) {
  TempDir t;
  write_file(t / "file", "f");
  fs::create_directories(t / "folder" / "inside");
  write_file(t / "taken", "t");
  FileSystem& files = default_file_system();
  for (const char* from : {"file", "folder"}) {
    auto refused = files.rename_no_replace(t / from, t / "taken");
    ASSERT_FALSE(refused) << from;
    EXPECT_TRUE(refused.error().is(IoKind::AlreadyExists)) << from;
  }
  ASSERT_TRUE(files.rename_no_replace(t / "file", t / "file2"));
  ASSERT_TRUE(files.rename_no_replace(t / "folder", t / "folder2"));
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"file2", "folder2", "taken"}));
  EXPECT_EQ(read_file(t / "taken"), "t");
  EXPECT_TRUE(fs::is_directory(t / "folder2" / "inside"));
}

TEST(FolderList, GivesEveryEntryItsOwnKindAndStopsWhenAsked) {
  TempDir t;
  write_file(t / "file", "x");
  fs::create_directory(t / "folder");
  fs::create_directory_symlink(t / "folder", t / "link");
  Folder folder = *default_file_system().open_folder(t.path(), LinkAtEnd::Refuse);
  std::map<std::string, EntryKind> seen;
  for (int pass = 0; pass < 2; ++pass) {  // a second listing of the same handle starts over
    seen.clear();
    ASSERT_TRUE(folder.list([&](const FolderEntry& e) {
      seen[e.name] = e.kind;
      return true;
    }));
  }
  EXPECT_EQ(seen, (std::map<std::string, EntryKind>{
                      {"file", EntryKind::File}, {"folder", EntryKind::Folder}, {"link", EntryKind::Link}}));
  int visited = 0;
  ASSERT_TRUE(folder.list([&](const FolderEntry&) { return ++visited < 1; }));
  EXPECT_EQ(visited, 1);
}

}  // namespace
}  // namespace bk::platform
