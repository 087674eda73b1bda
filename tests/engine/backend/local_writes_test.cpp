// Durable commits, crashes, failed folder flushes, tamper protection and
// deletions of the local back end.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "engine/backend/backend_conformance.hpp"
#include "engine/backend/local_backend.hpp"
#include "support/child_process.hpp"
#include "support/faulty_file_system.hpp"
#include "support/recording_protection_route.hpp"
#include "support/syscall_trap.hpp"
#include "support/temp_dir.hpp"

namespace bk::backend::test {
namespace {

namespace fs = std::filesystem;
using bk::test::Child;
using bk::test::FaultyFileSystem;
using bk::test::read_file;
using bk::test::Signal;
using bk::test::TempDir;
using bk::test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string error_of(const Status& s) { return s ? std::string("<success>") : s.error().to_string(); }

class LocalWritesTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path root = fs::canonical(tmp.path()) / "repo";
  // Guards nothing until a test names a guarded folder.
  bk::test::ContextWithRecordingRoute route;
  std::shared_ptr<LocalBackend> store;

  void SetUp() override {
    fs::create_directories(root);
    store = new_local_backend(route.context(), root, true);
  }
};

// A process killed right before the rename of its write leaves the old
// object whole, its full temporary file, and a listing that shows only the
// object.
TEST_F(LocalWritesTest, KilledWriterLeavesOldObjectWhole) {
  constexpr std::uint64_t kSize = 100ull << 20;
  const std::string old_body = pattern(1 << 20, 4);
  ASSERT_TRUE(store->write("packs/obj", view(old_body)));

  Signal reached;
  Child writer([&] {
    const std::string body = pattern(kSize, 9);
    if (!bk::test::stop_at_first_rename(reached)) return 2;
    auto child_store = new_local_backend(route.context(), root, true);
    return child_store->write("packs/obj", view(body)) ? 0 : 1;
  });
  ASSERT_TRUE(reached.wait(60'000)) << "the writer never reached its rename";
  writer.kill_now();
  EXPECT_EQ(writer.wait(), -SIGKILL);

  EXPECT_TRUE(text(*read_whole(*store, "packs/obj")) == old_body);
  auto names = names_in(root / "packs");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".tmp-" + std::to_string(writer.pid()) + "-")) << names[0];
  EXPECT_EQ(names[1], "obj");
  EXPECT_EQ(fs::file_size(root / "packs" / names[0]), kSize);
  EXPECT_EQ(*list_keys(*store, ""), std::vector<std::string>{"packs/obj"});
  EXPECT_EQ(*prefix_usage(*store, ""), (PrefixUsage{1, old_body.size()}));
}

TEST_F(LocalWritesTest, CreateOnlyWritesLeaveNoTemporaryFiles) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::vector<int> answers(kThreads, -1);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      auto r = store->create("locks/exclusive.lock", view("owner " + std::to_string(i)));
      if (r && r->has_value()) answers[i] = **r ? 1 : 0;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), kThreads - 1);
  EXPECT_EQ(names_in(root / "locks"), std::vector<std::string>{"exclusive.lock"});
  int winner = static_cast<int>(std::find(answers.begin(), answers.end(), 1) - answers.begin());
  EXPECT_EQ(read_file(root / "locks" / "exclusive.lock"), "owner " + std::to_string(winner));
}

TEST_F(LocalWritesTest, FailedWritesLeaveNoTemporaryFiles) {
  ASSERT_TRUE(store->write("packs/kept", view("old")));

  // A folder where the object should be: the rename fails, the temporary goes.
  fs::create_directories(root / "packs" / "dir" / "inner");
  EXPECT_FALSE(store->write("packs/dir", view("x")));
  EXPECT_EQ(names_in(root / "packs"), (std::vector<std::string>{"dir", "kept"}));
}

TEST_F(LocalWritesTest, FolderFlushFailureAfterRenameIsReportedTruthfully) {
  const std::string path = (root / "d" / "obj").string();
  const std::string present = "repository object was committed at " + path +
                              " and the exact requested bytes are present, but parent-directory durability remains "
                              "uncertain: artifact was committed at " +
                              path;
  struct Case {
    const char* name;
    int failures;
    bool tamper;  // another writer changes the object while the flush fails
    std::string expected;  // prefix of the error; empty: success
  } cases[] = {
      {"one failure is retried", 1, false, ""},
      {"two failures, bytes present", 2, false, present},
      {"two failures, bytes changed", 2, true,
       "repository object commit at " + path + " could not be reconciled and its authoritative bytes no longer match"},
  };
  const std::string body = pattern(3 << 20, 5);
  std::string changed = body;
  changed[changed.size() / 2] ^= 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->write("d/seed", view("s")));  // the folder exists: only the commit's flushes count
    FaultyFileSystem files;
    std::function<void()> tamper;
    if (c.tamper) tamper = [&] { write_file(root / "d" / "obj", changed); };
    files.fail(FaultyFileSystem::Call::FolderFlush, 0, c.failures, platform::io_error_from_errno(EIO), tamper);
    auto context = bk::test::make_test_context(bk::test::test_engine_options(files));
    Status r = new_local_backend(*context, root, true)->write("d/obj", view(body));
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << r.error().to_string();
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().to_string().starts_with(c.expected)) << r.error().to_string();
    }
    if (!c.tamper) {
      EXPECT_TRUE(read_file(root / "d" / "obj") == body) << "the committed object stays readable";
    }
  }
}

TEST_F(LocalWritesTest, EveryDeleteFlushesItsFolder) {
  for (const char* key : {"a/1", "a/2", "b/1", "a/3", "a/keep"}) ASSERT_TRUE(store->write(key, view("x")));
  struct stat a {};
  ::stat((root / "a").c_str(), &a);
  FaultyFileSystem files;
  auto context = bk::test::make_test_context(bk::test::test_engine_options(files));
  ASSERT_TRUE(delete_many(*new_local_backend(*context, root, true), {"a/1", "a/2", "b/1", "a/3"}));
  EXPECT_EQ(files.folder_flushes()[a.st_ino], 3);
  EXPECT_EQ(*list_keys(*store, ""), std::vector<std::string>{"a/keep"});
}

TEST_F(LocalWritesTest, InvalidKeyStopsDeletesAfterTheKeysBeforeIt) {
  for (const char* key : {"r/1", "r/2", "r/3"}) ASSERT_TRUE(store->write(key, view("x")));
  auto r = delete_many(*store, {"r/1", "r/2", "r/../x", "r/3"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid repository key r/../x: keys must stay relative to the repository root.");
  EXPECT_EQ(names_in(root / "r"), std::vector<std::string>{"3"});
}

TEST_F(LocalWritesTest, DeletingALinkLeavesItsTarget) {
  fs::create_directories(root / "d");
  write_file(tmp / "target", "kept");
  fs::create_symlink(tmp / "target", root / "d" / "link");
  ASSERT_TRUE(store->remove("d/link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "d" / "link")));
  EXPECT_EQ(read_file(tmp / "target"), "kept");

  EXPECT_TRUE(store->remove("never/was/here"));
  EXPECT_TRUE(store->flush_folder_of("never/was/here").error().is_io_kind(IoKind::NotFound));
}

class ProtectedFolderTest : public LocalWritesTest {
 protected:
  void SetUp() override {
    LocalWritesTest::SetUp();
    route->guarded_folder = root;
  }
};

TEST_F(ProtectedFolderTest, WritesAndDeletesGoThroughTheService) {
  ASSERT_TRUE(store->write("packs/a", view("alpha")));
  ASSERT_EQ(route->folder_sends.size(), 1u);
  EXPECT_EQ(route->folder_sends[0].relative, "packs/a");
  EXPECT_TRUE(route->folder_sends[0].replace);
  EXPECT_EQ(read_file(root / "packs" / "a"), "alpha");

  EXPECT_EQ(*store->create("locks/l", view("one")), std::optional<bool>(true));
  EXPECT_EQ(*store->create("locks/l", view("two")), std::optional<bool>(false));
  EXPECT_FALSE(route->folder_sends.back().replace);
  EXPECT_EQ(read_file(root / "locks" / "l"), "one");

  ASSERT_TRUE(delete_many(*store, {"packs/a", "packs/missing"}));
  EXPECT_EQ(route->folder_deletes, (std::vector<std::string>{"packs/a", "packs/missing"}));
  EXPECT_FALSE(fs::exists(root / "packs" / "a"));
}

// When the service keeps what it has, the write counts only if what it kept
// is exactly the content that was to be written.
TEST_F(ProtectedFolderTest, AlreadyPresentIsProvedAgainstTheContent) {
  fs::create_directories(root / "packs");
  write_file(root / "packs" / "same", "content");
  write_file(root / "packs" / "other", "CONTENT");
  route->send_answer = guardian::SendOutcome::AlreadyPresent;

  EXPECT_TRUE(store->write("packs/same", view("content")));
  EXPECT_TRUE(error_of(store->write("packs/other", view("content")))
                  .starts_with("backend object packs/other failed authoritative identity proof at "));
  EXPECT_FALSE(store->write("packs/same", view("contenT")));
  EXPECT_EQ(read_file(root / "packs" / "other"), "CONTENT");
}

TEST_F(ProtectedFolderTest, ChannelFailures) {
  route->channel_error = IoError::custom(IoKind::Other, "A backup file didn't arrive whole at tamper protection's service.");
  auto sentence = store->write("packs/a", view("x"));
  ASSERT_FALSE(sentence);
  EXPECT_EQ(sentence.error().which(), EngineError::Case::Other);
  EXPECT_EQ(sentence.error().to_string(), "A backup file didn't arrive whole at tamper protection's service.");

  route->channel_error = platform::io_error_from_errno(EPIPE);
  auto system = store->remove("packs/a");
  ASSERT_FALSE(system);
  EXPECT_TRUE(system.error().is_io_kind(IoKind::BrokenPipe));

  route->folder_error = EngineError::other(
      "Tamper protection's service protects a different folder than BrightKeeper expects. Turn tamper protection "
      "off, then on again.");
  EXPECT_EQ(error_of(store->write("packs/a", view("x"))), route->folder_error->to_string());
  EXPECT_FALSE(fs::exists(root / "packs"));
}

}  // namespace
}  // namespace bk::backend::test
