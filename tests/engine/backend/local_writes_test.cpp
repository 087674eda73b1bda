// Durable commits, crashes, failed folder flushes, tamper protection and
// deletion runs of the local back end.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "engine/backend/backend_conformance.hpp"
#include "engine/backend/local_backend.hpp"
#include "support/child_process.hpp"
#include "support/recording_protection_route.hpp"
#include "support/syscall_trap.hpp"
#include "support/temp_dir.hpp"

namespace bk::backend::test {
namespace {

namespace fs = std::filesystem;
using bk::test::Child;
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
  std::shared_ptr<LocalBackend> store;

  void SetUp() override {
    fs::create_directories(root);
    store = new_local_backend(root, true);
  }
  void TearDown() override { set_folder_flush_hook({}); }
};

// A reader of `total` pattern bytes that, once `stop_after` bytes were taken,
// tells the parent and waits to be killed.
class StallingSource final : public record::ByteSource {
 public:
  StallingSource(std::uint64_t total, std::uint64_t stop_after, Signal& reached)
      : total_(total), stop_after_(stop_after), reached_(reached), piece_(pattern(1 << 20, 9)) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (given_ >= stop_after_) {
      reached_.notify();
      for (;;) ::pause();
    }
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({capacity, piece_.size(), total_ - given_}));
    std::copy_n(piece_.data(), n, buffer);
    given_ += n;
    return n;
  }

 private:
  std::uint64_t total_, stop_after_, given_ = 0;
  Signal& reached_;
  std::string piece_;
};

// A process killed while it streams a 100 MiB object, or right before its
// rename, leaves the old object whole, one temporary file, and a listing that
// shows only the object.
TEST_F(LocalWritesTest, KilledWriterLeavesOldObjectWhole) {
  constexpr std::uint64_t kSize = 100ull << 20;
  const std::string old_body = pattern(1 << 20, 4);
  struct Case {
    const char* name;
    std::uint64_t stop_after;  // bytes taken before the writer stalls; kSize + 1: stop at the rename
  } cases[] = {{"mid-stream", 50ull << 20}, {"before rename", kSize + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "packs");
    ASSERT_TRUE(store->put("packs/obj", view(old_body)));

    Signal reached;
    Child writer([&] {
      if (c.stop_after > kSize && !bk::test::stop_at_first_rename(reached)) return 2;
      auto child_store = new_local_backend(root, true);
      StallingSource source(kSize, c.stop_after, reached);
      return child_store->put_stream("packs/obj", source, kSize) ? 0 : 1;
    });
    ASSERT_TRUE(reached.wait(60'000)) << "the writer never reached its stop";
    writer.kill_now();
    EXPECT_EQ(writer.wait(), -SIGKILL);

    EXPECT_TRUE(text(*store->get("packs/obj")) == old_body);
    auto names = names_in(root / "packs");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with(".tmp-" + std::to_string(writer.pid()) + "-")) << names[0];
    EXPECT_EQ(names[1], "obj");
    if (c.stop_after > kSize) {
      EXPECT_EQ(fs::file_size(root / "packs" / names[0]), kSize);
    }
    EXPECT_EQ(*store->list_keys(""), std::vector<std::string>{"packs/obj"});
    EXPECT_EQ(*store->prefix_usage(""), (PrefixUsage{1, old_body.size()}));
  }
}

TEST_F(LocalWritesTest, CreateOnlyWritesLeaveNoTemporaryFiles) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::vector<int> answers(kThreads, -1);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      auto r = store->put_if_absent("locks/exclusive.lock", view("owner " + std::to_string(i)));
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
  ASSERT_TRUE(store->put("packs/kept", view("old")));
  FailingSource failing(3 << 20);
  EXPECT_TRUE(store->put_stream("packs/kept", failing, 0).error().is_io_kind(IoKind::ConnectionReset));
  EXPECT_EQ(names_in(root / "packs"), std::vector<std::string>{"kept"});

  // A folder where the object should be: the rename fails, the temporary goes.
  fs::create_directories(root / "packs" / "dir" / "inner");
  EXPECT_FALSE(store->put("packs/dir", view("x")));
  EXPECT_EQ(names_in(root / "packs"), (std::vector<std::string>{"dir", "kept"}));
}

// Counts the flushes of each folder (by inode) and fails the ones it is told to.
struct FlushRecorder {
  std::map<ino_t, int> flushes;
  int fail_from = INT32_MAX, fail_until = INT32_MAX;  // calls [from, until) fail
  std::function<void()> during_failure;
  int calls = 0;

  void install() {
    set_folder_flush_hook([this](int fd) -> platform::IoStatus {
      struct stat st {};
      ::fstat(fd, &st);
      ++flushes[st.st_ino];
      int call = calls++;
      if (call < fail_from || call >= fail_until) return {};
      if (during_failure) during_failure();
      return platform::fail_errno(EIO);
    });
  }
};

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
    bool streamed;
    std::string expected;  // prefix of the error; empty: success
  } cases[] = {
      {"one failure is retried", 1, false, false, ""},
      {"two failures, bytes present", 2, false, false, present},
      {"two failures, bytes changed", 2, true, false,
       "repository object commit at " + path + " could not be reconciled and its authoritative bytes no longer match"},
      {"streamed, fingerprint present", 2, false, true,
       "streamed repository object was committed at " + path +
           " and its exact fingerprint is present, but parent-directory durability remains uncertain: "},
      {"streamed, fingerprint changed", 2, true, true,
       "streamed repository object commit at " + path +
           " could not be reconciled and its authoritative fingerprint no longer matches"},
  };
  const std::string body = pattern(3 << 20, 5);
  std::string changed = body;
  changed[changed.size() / 2] ^= 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->put("d/seed", view("s")));  // the folder exists: only the commit's flushes count
    FlushRecorder recorder;
    recorder.fail_from = 0;
    recorder.fail_until = c.failures;
    if (c.tamper) recorder.during_failure = [&] { write_file(root / "d" / "obj", changed); };
    recorder.install();
    Status r;
    if (c.streamed) {
      record::MemorySource source(body);
      r = store->put_stream("d/obj", source, body.size());
    } else {
      r = store->put("d/obj", view(body));
    }
    set_folder_flush_hook({});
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

TEST_F(LocalWritesTest, DeleteRunsFlushEachFolderOnce) {
  for (const char* key : {"a/1", "a/2", "b/1", "a/3", "a/keep"}) ASSERT_TRUE(store->put(key, view("x")));
  struct stat a {};
  ::stat((root / "a").c_str(), &a);
  FlushRecorder recorder;
  recorder.install();
  ASSERT_TRUE(store->delete_many({"a/1", "a/2", "b/1", "a/3"}));
  EXPECT_EQ(recorder.flushes[a.st_ino], 2) << "runs: a/1 a/2 | b/1 | a/3";
  EXPECT_EQ(*store->list_keys(""), std::vector<std::string>{"a/keep"});
}

TEST_F(LocalWritesTest, InvalidKeyEndsItsRunAfterTheKeysBeforeIt) {
  for (const char* key : {"r/1", "r/2", "r/3"}) ASSERT_TRUE(store->put(key, view("x")));
  auto r = store->delete_many({"r/1", "r/2", "r/../x", "r/3"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid repository key r/../x: keys must stay relative to the repository root.");
  EXPECT_EQ(names_in(root / "r"), std::vector<std::string>{"3"});
}

TEST_F(LocalWritesTest, DeletingALinkLeavesItsTarget) {
  fs::create_directories(root / "d");
  write_file(tmp / "target", "kept");
  fs::create_symlink(tmp / "target", root / "d" / "link");
  ASSERT_TRUE(store->delete_object("d/link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "d" / "link")));
  EXPECT_EQ(read_file(tmp / "target"), "kept");

  EXPECT_TRUE(store->delete_object("never/was/here"));
  EXPECT_TRUE(store->sync_parent("never/was/here").error().is_io_kind(IoKind::NotFound));
}

class ProtectedFolderTest : public LocalWritesTest {
 protected:
  bk::test::ScopedProtectionRoute route;
  void SetUp() override {
    LocalWritesTest::SetUp();
    route->guarded_folder = root;
  }
};

TEST_F(ProtectedFolderTest, WritesAndDeletesGoThroughTheService) {
  ASSERT_TRUE(store->put("packs/a", view("alpha")));
  ASSERT_EQ(route->folder_sends.size(), 1u);
  EXPECT_EQ(route->folder_sends[0].relative, "packs/a");
  EXPECT_TRUE(route->folder_sends[0].replace);
  EXPECT_EQ(read_file(root / "packs" / "a"), "alpha");

  EXPECT_EQ(*store->put_if_absent("locks/l", view("one")), std::optional<bool>(true));
  EXPECT_EQ(*store->put_if_absent("locks/l", view("two")), std::optional<bool>(false));
  EXPECT_FALSE(route->folder_sends.back().replace);
  EXPECT_EQ(read_file(root / "locks" / "l"), "one");

  const std::string big = pattern(2 << 20);
  record::MemorySource source(big, 4096);
  ASSERT_TRUE(store->put_stream("packs/big", source, big.size()));
  EXPECT_TRUE(read_file(root / "packs" / "big") == big);

  ASSERT_TRUE(store->delete_many({"packs/a", "packs/missing"}));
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

  EXPECT_TRUE(store->put("packs/same", view("content")));
  EXPECT_TRUE(error_of(store->put("packs/other", view("content")))
                  .starts_with("backend object packs/other failed authoritative identity proof at "));
  for (std::size_t piece : {3u, 100u}) {
    record::MemorySource same("content", piece), differs("contenT", piece);
    EXPECT_TRUE(store->put_stream("packs/same", same, 7));
    EXPECT_FALSE(store->put_stream("packs/same", differs, 7));
  }
  EXPECT_EQ(read_file(root / "packs" / "other"), "CONTENT");
}

TEST_F(ProtectedFolderTest, ChannelFailures) {
  route->channel_error = IoError::custom(IoKind::Other, "A backup file didn't arrive whole at tamper protection's service.");
  auto sentence = store->put("packs/a", view("x"));
  ASSERT_FALSE(sentence);
  EXPECT_EQ(sentence.error().which(), EngineError::Case::Other);
  EXPECT_EQ(sentence.error().to_string(), "A backup file didn't arrive whole at tamper protection's service.");

  route->channel_error = platform::io_error_from_errno(EPIPE);
  auto system = store->delete_object("packs/a");
  ASSERT_FALSE(system);
  EXPECT_TRUE(system.error().is_io_kind(IoKind::BrokenPipe));

  route->folder_error = EngineError::other(
      "Tamper protection's service protects a different folder than BrightKeeper expects. Turn tamper protection "
      "off, then on again.");
  EXPECT_EQ(error_of(store->put("packs/a", view("x"))), route->folder_error->to_string());
  EXPECT_FALSE(fs::exists(root / "packs"));
}

}  // namespace
}  // namespace bk::backend::test
