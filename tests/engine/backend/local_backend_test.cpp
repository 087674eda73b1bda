#include "engine/backend/local_backend.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/backend/backend_conformance.hpp"
#include "platform/file_reads.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::backend::test {
namespace {

namespace fs = std::filesystem;
using bk::test::read_file;
using bk::test::TempDir;
using bk::test::write_file;

struct LocalSubject {
  static constexpr BackendCapabilities kCapabilities{false, true, false};
  static constexpr bool kAuthoritativeWrites = true;

  TempDir dir;
  std::unique_ptr<context::EngineContext> context = bk::test::make_test_context();
  std::shared_ptr<StorageBackend> make() { return new_local_backend(*context, dir / "repo", false); }
  static void expect_missing(const EngineError& e, const std::string&) {
    EXPECT_TRUE(e.is_io_kind(IoKind::NotFound)) << e.debug_string();
  }
  static void expect_range_past_end(const EngineError& e) { EXPECT_TRUE(e.is_io()) << e.debug_string(); }
  std::optional<fs::path> expected_local_path(const std::string& key) { return fs::canonical(dir.path()) / "repo" / key; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Local, BackendConformance, ::testing::Types<LocalSubject>);

namespace {

std::string invalid_key_text(std::string_view key) {
  return "Invalid repository key " + std::string(key) + ": keys must stay relative to the repository root.";
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Replaces `folder` by a link to `target` and back, over and over, until it
// goes out of scope; `refill` fills each new real folder.
class FolderSwapper {
 public:
  FolderSwapper(fs::path folder, fs::path target, std::function<void()> refill = {})
      : thread_([this, folder = std::move(folder), target = std::move(target), refill = std::move(refill)] {
          while (!stop_) {
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::create_directory_symlink(target, folder, ec);
            fs::remove(folder, ec);
            fs::create_directory(folder, ec);
            if (refill) refill();
          }
        }) {}
  ~FolderSwapper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LocalBackendTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root = fs::canonical(tmp.path()) / "repo";
  fs::path outside = fs::canonical(tmp.path()) / "outside";
  std::unique_ptr<context::EngineContext> context = bk::test::make_test_context();
  std::shared_ptr<LocalBackend> store;

  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(outside);
    store = new_local_backend(*context, root, true);
  }
  std::string error_of(const Status& s) { return s ? std::string("<success>") : s.error().to_string(); }
};

TEST_F(LocalBackendTest, KeysThatCouldLeaveTheRootAreRefused) {
  for (const char* key : {"a/../b", "./a", "..", "/a", "\\a", "C:a", "a/./b", "a\\..\\b"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(error_of(store->write(key, view("x"))), invalid_key_text(key));
    EXPECT_EQ(store->read(key, kNoReadLimit).error().to_string(), invalid_key_text(key));
    EXPECT_EQ(store->stat(key).error().to_string(), invalid_key_text(key));
    EXPECT_EQ(error_of(store->remove(key)), invalid_key_text(key));
    EXPECT_EQ(store->list(key).error().to_string(), invalid_key_text(key));
    EXPECT_EQ(store->open_for_reading(key).error().to_string(), invalid_key_text(key));
  }
  EXPECT_TRUE(names_in(root).empty());
  EXPECT_TRUE(names_in(outside).empty());

  // Empty components are skipped: these name one object.
  ASSERT_TRUE(store->write("a//b", view("same")));
  EXPECT_EQ(text(*read_whole(*store, "a/b/")), "same");
  EXPECT_EQ(read_file(root / "a" / "b"), "same");
}

TEST_F(LocalBackendTest, EmptyKeyNamesTheRoot) {
  EXPECT_EQ(*store->validate_key_path(""), root);
  EXPECT_EQ(*store->prove_path_confinement(""), root);
  EXPECT_EQ(*store->confined_path(""), root);
  EXPECT_EQ(store->resolve_object_path("").error().to_string(), "Repository parent directory escaped the backend root.");
  EXPECT_EQ(error_of(store->write("", view("x"))), "Repository parent directory escaped the backend root.");
}

TEST_F(LocalBackendTest, LinkAsParentFolderIsRefusedAndNothingLandsOutside) {
  fs::create_directory_symlink(outside, root / "data");
  fs::create_directories(root / "a");
  fs::create_directory_symlink(outside, root / "a" / "b");
  write_file(outside / "x", "outside");

  for (const char* key : {"data/x", "data/new", "a/b/c/d"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(error_of(store->write(key, view("escaped"))).find("reparse point or non-directory"), std::string::npos);
    EXPECT_FALSE(store->create(key, view("escaped")));
    EXPECT_FALSE(read_whole(*store, key));
    EXPECT_FALSE(store->stat(key));
    EXPECT_FALSE(store->open_for_reading(key));
    EXPECT_EQ(store->confined_path(key).error().to_string(),
              "Repository path " + (root / fs::path(key).begin()->string()).string() +
                      (std::string_view(key).starts_with("a/") ? "/b" : "") +
                  " is a link or reparse point. Refusing access outside the repository root.");
  }
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"x"});
  EXPECT_EQ(read_file(outside / "x"), "outside");

  auto listing = store->list("");
  ASSERT_FALSE(listing);
  EXPECT_NE(listing.error().to_string().find("is a link or reparse point. Refusing a listing"), std::string::npos);
  EXPECT_EQ(store->list("data").error().to_string(),
            "Repository path " + (root / "data").string() +
                " is a link or reparse point. Refusing access outside the repository root.");
}

// A folder swapped for a link while writes run never lets a file land outside.
TEST_F(LocalBackendTest, FolderSwappedForLinkDuringWrites) {
  {
    FolderSwapper swapper(root / "swap", outside);
    for (int i = 0; i < 500; ++i) (void)store->write("swap/deep/obj-" + std::to_string(i), view("x"));
  }
  EXPECT_TRUE(names_in(outside).empty());
}

// A folder swapped for a link while reads run never lets a read reach the
// file behind the link.
TEST_F(LocalBackendTest, FolderSwappedForLinkDuringReads) {
  fs::create_directories(outside / "deep");
  write_file(outside / "deep" / "obj", "outside");
  FolderSwapper swapper(root / "swap", outside, [&] {
    std::error_code ec;
    fs::create_directories(root / "swap" / "deep", ec);
    std::ofstream(root / "swap" / "deep" / "obj") << "inside";
  });
  int outside_reads = 0;
  for (int i = 0; i < 500; ++i) {
    if (auto whole = read_whole(*store, "swap/deep/obj"); whole && text(*whole) == "outside") ++outside_reads;
    if (auto file = store->open_for_reading("swap/deep/obj")) {
      std::uint8_t buffer[7] = {};
      auto n = platform::read_up_to(*file, buffer);
      if (n && std::string(buffer, buffer + *n) == "outside") ++outside_reads;
    }
  }
  EXPECT_EQ(outside_reads, 0);
}

TEST_F(LocalBackendTest, RootReplacedAfterBindingIsRefused) {
  ASSERT_TRUE(store->write("k", view("v")));
  const std::string replaced = "Repository root " + root.string() +
                               " was replaced by a different directory or mounted filesystem. Refusing access "
                               "through the stale backend handle.";
  fs::rename(root, tmp / "moved");
  fs::create_directory(root);
  EXPECT_EQ(error_of(store->write("k", view("new"))), replaced);
  EXPECT_EQ(read_whole(*store, "k").error().to_string(), replaced);
  EXPECT_EQ(store->open_for_reading("k").error().to_string(), replaced);
  EXPECT_TRUE(names_in(root).empty());

  // A link to another folder in its place.
  fs::remove(root);
  fs::create_directory_symlink(outside, root);
  EXPECT_EQ(error_of(store->write("k", view("new"))),
            "Repository root " + root.string() +
                " is a link or reparse point. Refusing access outside the configured repository.");
  EXPECT_TRUE(names_in(outside).empty());

  // Gone altogether.
  fs::remove(root);
  auto gone = store->write("k", view("new"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is_user(ErrorKind::DestinationUnavailable));
  EXPECT_EQ(gone.error().to_string(), "Repository root " + root.string() +
                                          " disappeared after this backend was opened. Refusing to recreate or "
                                          "write through a changed mount path.");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(read_file(tmp / "moved" / "k"), "v");
}

TEST_F(LocalBackendTest, MissingRootIsCreatedByTheFirstWrite) {
  fs::path later = tmp / "not" / "yet" / "repo";
  auto lazy = new_local_backend(*context, later, false);
  EXPECT_TRUE(read_whole(*lazy, "a/b").error().is_io_kind(IoKind::NotFound));
  EXPECT_FALSE(*lazy->stat("a/b"));
  EXPECT_TRUE(lazy->list("")->empty());
  ASSERT_TRUE(lazy->write("a/b", view("v")));
  EXPECT_EQ(read_file(later / "a" / "b"), "v");

  // The identity was captured by that write: a recreated root is refused.
  fs::remove_all(later);
  fs::create_directories(later);
  EXPECT_NE(read_whole(*lazy, "a/b").error().to_string().find("was replaced by a different directory"),
            std::string::npos);

  auto strict = new_local_backend(*context, tmp / "absent", true);
  auto refused = read_whole(*strict, "a/b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::DestinationUnavailable));
  EXPECT_FALSE(strict->write("a/b", view("v")));
  EXPECT_FALSE(fs::exists(tmp / "absent"));
}

TEST_F(LocalBackendTest, RootNamedThroughALinkIsRefused) {
  fs::create_directory_symlink(root, tmp / "link");
  auto linked = new_local_backend(*context, tmp / "link", false);
  EXPECT_EQ(read_whole(*linked, "k").error().to_string(),
            "Repository root " + (fs::canonical(tmp.path()) / "link").string() +
                " is a link or reparse point. Refusing access outside the configured repository.");
}

TEST_F(LocalBackendTest, ReadsOfOddEntries) {
  fs::create_directories(root / "folder" / "sub");
  write_file(root / "ten", "0123456789");

  EXPECT_TRUE(read_whole(*store, "missing/parent/k").error().is_io_kind(IoKind::NotFound));
  EXPECT_TRUE(store->open_for_reading("missing/parent/k").error().is_io_kind(IoKind::NotFound));
  EXPECT_FALSE(*store->stat("missing/parent/k"));
  // A folder is no object; reading it is refused.
  EXPECT_FALSE(*store->stat("folder/sub"));
  EXPECT_EQ(store->open_for_reading("folder/sub").error().to_string(),
            "io error: file component is a reparse point or non-file");
  EXPECT_TRUE(store->read_range("ten", 50, 0)->empty());
  EXPECT_TRUE(store->read_range("ten", 8, 3).error().is_io_kind(IoKind::UnexpectedEof));

  ObjectIdentity wrong_length = ObjectIdentity::of(view("0123"));
  EXPECT_EQ(error_of(store->prove_identity("ten", wrong_length)),
            "backend object ten failed authoritative identity proof: expected 4 bytes, found 10 bytes");
  ObjectIdentity other = ObjectIdentity::of(view("0123456780"));
  EXPECT_EQ(error_of(store->prove_identity("ten", other)),
            "backend object ten failed authoritative identity proof at " + (root / "ten").string() +
                ": expected BLAKE3 " + to_hex(other.hash) + ", found BLAKE3 " +
                to_hex(Blake3::hash(view("0123456789"))));
}

// A named pipe or a link where an object should be is refused at once by
// every read (a pipe never holds the open), and nothing behind a link is read.
TEST_F(LocalBackendTest, PipesAndLinksAtAnObjectAreRefusedWithoutWaiting) {
  fs::create_directories(root / "packs");
  ASSERT_EQ(::mkfifo((root / "packs" / "pipe").c_str(), 0600), 0);
  write_file(outside / "secret", "outside");
  fs::create_symlink(outside / "secret", root / "packs" / "link");
  const std::string refused = "io error: file component is a reparse point or non-file";
  for (const char* key : {"packs/pipe", "packs/link"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store->open_for_reading(key).error().to_string(), refused);
    EXPECT_EQ(read_whole(*store, key).error().to_string(), refused);
    EXPECT_EQ(store->read_range(key, 0, 1).error().to_string(), refused);
    EXPECT_EQ(store->stat(key).error().to_string(), refused);
    EXPECT_FALSE(prove_identity(*store, key, ObjectIdentity::of(view("outside"))));
  }
}

TEST_F(LocalBackendTest, ListingsSkipTemporaryAndSystemFiles) {
  fs::create_directories(root / "snapshots" / "inner");
  for (const char* name : {".tmp-1-2", ".tmp-create-3-4", "._x", "._", ".DS_Store"})
    write_file(root / "snapshots" / name, "hidden");
  EXPECT_TRUE(store->list("snapshots")->empty());

  write_file(root / "snapshots" / ".tmp", "four");
  write_file(root / "snapshots" / "inner" / "rec.json", "{}");
  EXPECT_EQ(*store->list("snapshots/"),
            (std::vector<ListedObject>{{"snapshots/.tmp", 4}, {"snapshots/inner/rec.json", 2}}));
  // A prefix is a folder or file name, not the beginning of one.
  EXPECT_TRUE(store->list("snap")->empty());
  // A prefix naming one file lists it alone.
  EXPECT_EQ(*store->list("snapshots/inner/rec.json"), (std::vector<ListedObject>{{"snapshots/inner/rec.json", 2}}));

  fs::create_symlink(outside, root / "snapshots" / "inner" / "escape");
  EXPECT_EQ(store->list("snapshots").error().to_string(),
            "Repository entry " + (root / "snapshots" / "inner" / "escape").string() +
                " is a link or reparse point. Refusing a listing that could escape the repository.");
  EXPECT_FALSE(store->list(""));
}

}  // namespace
}  // namespace bk::backend::test
