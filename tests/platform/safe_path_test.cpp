#include "platform/safe_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/temp_dir.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const std::string kDirRefusal(kNotADirectoryComponent);
const std::string kFileRefusal(kNotAFileComponent);
const std::string kSecurityRefusal(kNotASecurityTarget);

// A folder with one entry of every kind.
struct Zoo {
  TempDir t;
  UniqueFd root;
  Zoo() {
    fs::create_directory(t / "dir");
    write_file(t / "file", "x");
    fs::create_directory_symlink(t / "dir", t / "link");
    fs::create_symlink(t / "file", t / "flink");
    fs::create_symlink(t / "outside", t / "dangle");
    EXPECT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    root = *open_dir_no_reparse(t.path());
  }
};

// "" for success, else the error text.
template <class T>
std::string outcome(const IoResult<T>& r) {
  return r ? "" : r.error().to_string();
}

TEST(OpenDirNoReparse, AcceptsOnlyARealFolderAtTheEnd) {
  Zoo z;
  fs::create_directory(z.t / "dir" / "sub");
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"dir", ""},
      {"link/sub", ""},  // a link above the final component is followed
      {"link", kDirRefusal},
      {"file", kDirRefusal},
      {"fifo", kDirRefusal},
      {"missing", "The system cannot find the file specified. (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = open_dir_no_reparse(z.t / c.path);
    EXPECT_EQ(outcome(r), c.expected) << c.path;
    if (!r && c.expected == kDirRefusal) {
      EXPECT_TRUE(r.error().is(IoKind::InvalidInput));
    }
  }
}

TEST(OpenPathComponent, ChecksNulAndUtf16LengthOnly) {
  Zoo z;
  std::string supplementary = "\xF0\x90\x80\x80";  // U+10000: two UTF-16 code units
  std::string pairs_32766, pairs_32768;
  for (int i = 0; i < 16383; ++i) pairs_32766 += supplementary;
  pairs_32768 = pairs_32766 + supplementary;
  const std::string too_long_for_system = "The filename or extension is too long. (os error 206)";
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {std::string("a\0b", 3), "path component contains a NUL byte"},
      {std::string(32768, 'a'), "path component is too long"},
      {pairs_32768, "path component is too long"},
      // 32767 code units reach the system, which has its own, shorter limit.
      {std::string(32767, 'a'), too_long_for_system},
      {pairs_32766 + "a", too_long_for_system},
  };
  for (const auto& c : cases) {
    auto r = open_path_component(z.root.get(), c.name, ComponentUse::ReadFolder);
    EXPECT_EQ(outcome(r), c.expected) << c.name.size();
  }
  // The name checks come before any system call: an invalid folder is not noticed.
  EXPECT_EQ(outcome(open_path_component(-1, std::string("x\0", 2), ComponentUse::Probe)),
            "path component contains a NUL byte");
}

TEST(OpenPathComponent, EachUseAcceptsItsKindAndRefusesTheRest) {
  Zoo z;
  const ComponentOptions read_file{FileAccess::Read, FileDisposition::Open};
  struct Case {
    ComponentUse use;
    const char* name;
    std::string expected;
  } cases[] = {
      {ComponentUse::ReadFolder, "dir", ""},
      {ComponentUse::ReadFolder, "link", kDirRefusal},
      {ComponentUse::ReadFolder, "file", kDirRefusal},
      {ComponentUse::ChangeFolderAttributes, "dir", ""},
      {ComponentUse::ChangeFolderAttributes, "fifo", kDirRefusal},
      {ComponentUse::OpenFile, "file", ""},
      {ComponentUse::OpenFile, "dir", kFileRefusal},
      {ComponentUse::OpenFile, "flink", kFileRefusal},
      {ComponentUse::OpenFile, "fifo", kFileRefusal},  // refused, and the open does not wait for a writer
      {ComponentUse::ChangeSecurity, "file", ""},
      {ComponentUse::ChangeSecurity, "dir", ""},
      {ComponentUse::ChangeSecurity, "link", kSecurityRefusal},
      {ComponentUse::ChangeSecurity, "fifo", kSecurityRefusal},
      {ComponentUse::CreateFolder, "file",
       "could not create descriptor-relative directory 'file': The file exists. (os error 80)"},
      {ComponentUse::CreateTraversalFolder, "dir",
       "could not create descriptor-relative traversal directory 'dir': The file exists. (os error 80)"},
  };
  for (const auto& c : cases) {
    auto r = open_path_component(z.root.get(), c.name, c.use, read_file);
    EXPECT_EQ(outcome(r), c.expected) << c.name << " use " << int(c.use);
  }
  auto exists = open_path_component(z.root.get(), "link", ComponentUse::CreateFolder);
  ASSERT_FALSE(exists);
  EXPECT_TRUE(exists.error().is(IoKind::AlreadyExists));
}

TEST(OpenPathComponent, CreatingNeverGoesThroughALink) {
  Zoo z;
  for (FileDisposition d : {FileDisposition::OpenOrCreate, FileDisposition::TruncateOrCreate}) {
    auto r = open_path_component(z.root.get(), "dangle", ComponentUse::OpenFile, {FileAccess::Write, d});
    EXPECT_EQ(outcome(r), kFileRefusal);
  }
  auto r = open_path_component(z.root.get(), "dangle", ComponentUse::OpenFile,
                               {FileAccess::Write, FileDisposition::CreateNew});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(IoKind::AlreadyExists));
  EXPECT_FALSE(fs::exists(z.t / "outside"));

  auto made =
      open_path_component(z.root.get(), "new", ComponentUse::CreateFolder, {.permissions = Permissions::OwnerOnly});
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(fs::status(z.t / "new").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ProbePathComponent, ReportsTheEntryItself) {
  Zoo z;
  struct Case {
    const char* name;
    EntryKind kind;
  } cases[] = {{"dir", EntryKind::Folder}, {"file", EntryKind::File},   {"link", EntryKind::Link},
               {"dangle", EntryKind::Link}, {"fifo", EntryKind::Other}, {"missing", EntryKind::Absent}};
  for (const auto& c : cases) {
    auto kind = probe_path_component(z.root.get(), c.name);
    ASSERT_TRUE(kind) << c.name;
    EXPECT_EQ(*kind, c.kind) << c.name;
  }
}

struct Tree {
  TempDir t;
  UniqueFd root;
  Tree() {
    fs::create_directories(t / "a" / "b" / "x");
    fs::create_directory_symlink(t / "a" / "b", t / "a" / "lnk");
    write_file(t / "f", "x");
    fs::create_directory(t / "outside");
    root = *open_dir_no_reparse(t.path());
  }
};

using Walk = IoResult<UniqueFd> (*)(int, const fs::path&, bool, Permissions, std::vector<fs::path>*);

// Both walks: the single-call resolution and the one by components.
class ConfinedPath : public ::testing::TestWithParam<bool> {
 protected:
  Walk walk_under_test() const { return GetParam() ? &open_confined_path_by_components : &open_confined_path; }
};

TEST_P(ConfinedPath, OpensOnlyRealFoldersBelowTheStart) {
  Tree tree;
  Walk walk = walk_under_test();
  const std::string non_normal = "confined path contains a non-normal component";
  struct Case {
    const char* relative;
    std::string expected;
    const char* lands_in;
  } cases[] = {
      {"a/b", "", "a/b"},
      {"a/./b/", "", "a/b"},
      {"", "", "."},
      {"a/lnk", kDirRefusal, nullptr},
      {"a/lnk/x", kDirRefusal, nullptr},
      {"f/x", kDirRefusal, nullptr},
      {"../outside", non_normal, nullptr},
      {"a/../../outside", non_normal, nullptr},
      {"/etc", non_normal, nullptr},
      {"a/missing", "The system cannot find the file specified. (os error 2)", nullptr},
  };
  for (const auto& c : cases) {
    auto r = walk(tree.root.get(), c.relative, false, Permissions::OwnerOnly, nullptr);
    EXPECT_EQ(outcome(r), c.expected) << c.relative;
    if (r && c.lands_in) {
      auto expected = open_dir_no_reparse(tree.t / c.lands_in);
      EXPECT_EQ(*file_identity(r->get()), *file_identity(expected->get())) << c.relative;
    }
  }
}

TEST_P(ConfinedPath, CreatesMissingFoldersAndListsThem) {
  Tree tree;
  Walk walk = walk_under_test();
  std::vector<fs::path> created;
  auto r = walk(tree.root.get(), "a/n1/n2", true, Permissions::OwnerOnly, &created);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(created, (std::vector<fs::path>{"a/n1", "a/n1/n2"}));
  EXPECT_TRUE(fs::is_directory(tree.t / "a" / "n1" / "n2"));

  created.clear();
  ASSERT_TRUE(walk(tree.root.get(), "a/n1/n2", true, Permissions::OwnerOnly, &created));
  EXPECT_TRUE(created.empty());

  // A link on the way is refused and nothing is made behind it; a path that
  // would leave the start creates nothing at all.
  EXPECT_EQ(outcome(walk(tree.root.get(), "a/lnk/new", true, Permissions::OwnerOnly, &created)), kDirRefusal);
  EXPECT_EQ(outcome(walk(tree.root.get(), "fresh/../../outside/new", true, Permissions::OwnerOnly, &created)),
            "confined path contains a non-normal component");
  EXPECT_FALSE(fs::exists(tree.t / "a" / "b" / "new"));
  EXPECT_FALSE(fs::exists(tree.t / "fresh"));
  EXPECT_TRUE(created.empty());
}

INSTANTIATE_TEST_SUITE_P(Walks, ConfinedPath, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByComponents" : "Resolved"; });

TEST(OpenConfinedDirectory, RefusesPathsWithoutParentOrName) {
  TempDir t;
  auto root = open_confined_directory("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().to_string(), "migration path has no parent: /");
  fs::path dots = t / "a" / "..";
  auto up = open_confined_directory(dots);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().to_string(), "migration path has no name: " + dots.string());
}

TEST(OpenConfinedDirectory, RefusesAFinalLinkAndResolvesLinksAbove) {
  TempDir t;
  fs::create_directories(t / "real" / "child");
  fs::create_directory_symlink(t / "real", t / "via");
  fs::create_directory_symlink(t / "real" / "child", t / "real" / "alias");

  auto final_link = open_confined_directory(t / "real" / "alias");
  ASSERT_FALSE(final_link);
  EXPECT_TRUE(final_link.error().is_io_kind(IoKind::InvalidInput));
  EXPECT_EQ(final_link.error().io()->description(), kDirRefusal);

  auto through = open_confined_directory(t / "via" / "child");
  ASSERT_TRUE(through) << through.error().to_string();
  fs::path real = fs::canonical(t / "real");
  EXPECT_EQ(through->parent_path, real);
  EXPECT_EQ(through->path, real / "child");
  EXPECT_EQ(through->given, (t / "via" / "child").string());
}

TEST(OpenConfinedDirectory, HeldFolderStaysTheSameWhenItsPathIsSwapped) {
  TempDir t;
  fs::create_directories(t / "repo");
  fs::create_directories(t / "elsewhere");
  auto bound = open_confined_directory(t / "repo");
  ASSERT_TRUE(bound) << bound.error().to_string();

  // Somebody moves the folder away and puts a link to another folder at its path.
  fs::rename(t / "repo", t / "repo.moved");
  fs::create_directory_symlink(t / "elsewhere", t / "repo");

  auto file = open_path_component(bound->dir.get(), "new-file", ComponentUse::OpenFile,
                                  {FileAccess::Write, FileDisposition::CreateNew});
  ASSERT_TRUE(file) << file.error().to_string();
  EXPECT_TRUE(fs::exists(t / "repo.moved" / "new-file"));
  EXPECT_FALSE(fs::exists(t / "elsewhere" / "new-file"));

  auto again = directory_identity(bound->dir.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, bound->identity);
  auto moved = open_dir_no_reparse(t / "repo.moved");
  EXPECT_EQ(*directory_identity(moved->get()), bound->identity);
  auto other = open_dir_no_reparse(t / "elsewhere");
  EXPECT_NE(*directory_identity(other->get()), bound->identity);
}

TEST(DirectoryIdentity, FailureNamesTheBinding) {
  auto r = directory_identity(-1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Could not bind repository root directory identity: The handle is invalid. (os error 6)");
}

TEST(NormalComponent, AcceptsOnlyOneOrdinaryName) {
  for (const char* good : {"settings.json.lock", "a", ".hidden", "ab:c", "..."})
    EXPECT_TRUE(is_one_normal_component(good)) << good;
  for (std::string bad : std::initializer_list<std::string>{"", ".", "..", "a/b", "/a", "a\\b", "C:", "c:x", "a:b", std::string("a\0b", 3)})
    EXPECT_FALSE(is_one_normal_component(bad)) << bad;
}

}  // namespace
}  // namespace bk::platform
