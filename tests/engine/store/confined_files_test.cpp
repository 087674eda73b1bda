#include "engine/store/confined_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "support/byte_text.hpp"
#include "support/temp_dir.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::FileDisposition;
using test::bytes_of;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

BoundDirectory bind(const fs::path& p) {
  auto d = open_bound_object_directory(p, false, platform::default_file_system());
  EXPECT_TRUE(d) << d.error().to_string();
  return std::move(*d);
}

std::uint64_t counter_of(const std::string& staging_name) {
  return std::stoull(staging_name.substr(staging_name.rfind('-') + 1));
}

TEST(OpenFileComponentNoReparse, OpensOnlyARegularFile) {
  TempDir t;
  write_file(t / "file", "x");
  fs::create_directory(t / "dir");
  fs::create_symlink(t / "file", t / "link");
  BoundDirectory root = bind(t.path());
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"file", true}, {"dir", false}, {"link", false}};
  for (const auto& c : cases) {
    auto r = open_file_component_no_reparse(root.handle, c.name, FileAccess::Read, FileDisposition::Open);
    EXPECT_EQ(bool(r), c.opens) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().to_string(), "file component is a reparse point or non-file") << c.name;
    }
  }
}

TEST(BoundStagingFile, ALeftoverNameMakesTheNextAttemptTakeTheNextCounter) {
  TempDir t;
  BoundDirectory root = bind(t.path());
  auto first = create_bound_staging_file(root, "obj");
  ASSERT_TRUE(first) << first.error().to_string();
  std::uint64_t n = counter_of(first->name);
  EXPECT_EQ(first->name, bound_staging_name("obj", ::getpid(), n));
  EXPECT_EQ(first->name, ".tmp-obj-" + std::to_string(::getpid()) + "-" + std::to_string(n));

  // A crashed run left the file of the next counter value behind.
  const std::string leftover = bound_staging_name("obj", ::getpid(), n + 1);
  write_file(t / leftover, "leftover");
  auto second = create_bound_staging_file(root, "obj");
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(counter_of(second->name), n + 2);
  EXPECT_EQ(read_file(t / leftover), "leftover");
  EXPECT_TRUE(second->exists);
}

TEST(BoundStagingFile, AFinalNameWithASeparatorIsRefused) {
  TempDir t;
  BoundDirectory root = bind(t.path());
  auto r = create_bound_staging_file(root, "aa/obj");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "could not create bound object staging file below " + t.path().string() +
                                       ": confined child name must be one normal path component");
  EXPECT_TRUE(names_in(t.path()).empty());
}

TEST(BoundStagingFile, CommitNeverReplacesAnExistingObject) {
  TempDir t;
  BoundDirectory root = bind(t.path());
  auto first = write_bound_staging_file(root, "obj", bytes_of("content"));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(read_file(t / first->name), "content");
  auto committed = commit_bound_staging_file(*first, "obj");
  ASSERT_TRUE(committed) << committed.error().to_string();
  EXPECT_EQ(committed->path, t / "obj");
  EXPECT_FALSE(first->exists);

  // A second writer of the same name loses the race: its copy goes, the first stays.
  auto second = write_bound_staging_file(root, "obj", bytes_of("other"));
  ASSERT_TRUE(second);
  ASSERT_TRUE(commit_bound_staging_file(*second, "obj"));
  EXPECT_FALSE(second->exists);
  EXPECT_EQ(read_file(t / "obj"), "content");
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"obj"}));

  // A refused commit leaves the staging file for the caller to remove.
  auto third = write_bound_staging_file(root, "obj2", bytes_of("x"));
  ASSERT_TRUE(third);
  auto bad = commit_bound_staging_file(*third, "../obj2");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is_io_kind(IoKind::InvalidInput));
  EXPECT_EQ(bad.error().io()->description(), "confined child name must be one normal path component");
  EXPECT_TRUE(third->exists);
  remove_bound_staging_file(*third);
  EXPECT_FALSE(third->exists);
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"obj"}));
}

TEST(BoundStagingFile, WritesLandInTheHeldFolderAfterItsPathIsSwapped) {
  TempDir t;
  fs::create_directories(t / "objects" / "aa");
  fs::create_directory(t / "elsewhere");
  BoundDirectory folder = bind(t / "objects" / "aa");
  fs::rename(t / "objects", t / "objects.moved");
  fs::create_directory_symlink(t / "elsewhere", t / "objects");

  auto staged = write_bound_staging_file(folder, "obj", bytes_of("content"));
  ASSERT_TRUE(staged);
  ASSERT_TRUE(commit_bound_staging_file(*staged, "obj"));
  EXPECT_EQ(read_file(t / "objects.moved" / "aa" / "obj"), "content");
  EXPECT_TRUE(names_in(t / "elsewhere").empty());
}

TEST(OpenBoundObjectDirectory, CreatesBelowTheNearestRealFolder) {
  TempDir t;
  fs::create_directory(t / "repo");
  auto made = open_bound_object_directory(t / "repo" / "objects" / "ab" / "cd", true, platform::default_file_system());
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->path, t / "repo" / "objects" / "ab" / "cd");
  EXPECT_EQ(fs::status(t / "repo" / "objects" / "ab").permissions() & fs::perms::all, fs::perms::owner_all);

  // All there already: opened, nothing created.
  auto again = open_bound_object_directory(t / "repo" / "objects" / "ab" / "cd", true, platform::default_file_system());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->handle.identity(), *made->handle.identity());
  EXPECT_EQ(names_in(t / "repo" / "objects" / "ab"), (std::set<std::string>{"cd"}));
}

TEST(OpenBoundObjectDirectory, RefusesALinkAsAnchorOrAsTheFolder) {
  TempDir t;
  fs::create_directory(t / "target");
  fs::create_directory_symlink(t / "target", t / "link");

  auto anchored = open_bound_object_directory(t / "link" / "objects" / "ab", true, platform::default_file_system());
  ASSERT_FALSE(anchored);
  EXPECT_EQ(anchored.error().to_string(), "object creation anchor " + (t / "link").string() + " is not one real directory");
  EXPECT_TRUE(names_in(t / "target").empty());

  auto opened = open_bound_object_directory(t / "link", false, platform::default_file_system());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is_io_kind(IoKind::InvalidInput));
  EXPECT_EQ(opened.error().io()->description(), "directory component is a reparse point or non-directory");

  auto empty = open_bound_object_directory("", true, platform::default_file_system());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().io()->description(), "cannot make an empty path absolute");
}

}  // namespace
}  // namespace bk::store
