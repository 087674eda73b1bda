#include "engine/store/repo_store.hpp"

#include <gtest/gtest.h>

#include "engine/backend/local_backend.hpp"
#include "engine/backend/memory_backend.hpp"
#include "engine/store/key_rules.hpp"
#include "support/byte_text.hpp"
#include "support/forwarding_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;

using bk::test::bytes_of;
using bk::test::text_of;

// Counts back-end calls and answers create-only writes as unsupported.
class NoCreateOnlyBackend final : public bk::test::ForwardingBackendWithoutConditionalWrites {
 public:
  Result<Bytes> read(const std::string& k, std::uint64_t l) const override { return ++calls, inner->read(k, l); }
  Status write(const std::string& k, ByteView b) const override { return ++calls, inner->write(k, b); }
  Result<std::optional<std::uint64_t>> stat(const std::string& k) const override { return ++calls, inner->stat(k); }
  Status remove(const std::string& k) const override { return ++calls, inner->remove(k); }
  backend::BackendCapabilities capabilities() const override { return {true, true, false}; }

  mutable int calls = 0;
};

class CancellingControl final : public OperationControl {
 public:
  Status check() override {
    ++checks;
    if (cancelled) return fail_user(ErrorKind::Cancelled, "operation cancelled: Operation cancelled.");
    return {};
  }
  Status count_transfer(std::uint64_t bytes) override {
    transferred += bytes;
    return {};
  }
  bool cancelled = false;
  int checks = 0;
  std::uint64_t transferred = 0;
};

class OneHold final : public LocationHolds {
 public:
  bool registered_for(const RepoStore&) const override { return true; }
  Status confirm_all(const RepoStore&) const override {
    if (lost)
      return fail_user(ErrorKind::Conflict,
                       "BrightKeeper lost its hold on this backup location while the task was running, so it stopped "
                       "before changing anything else. Run the task again.");
    return {};
  }
  bool lost = false;
};

TEST(RepoStoreView, ReadOnlyRefusalComesFirstAndReadsStillWork) {
  auto context = bk::test::make_test_context();
  auto memory = backend::new_memory_backend();
  ASSERT_TRUE(memory->write("config.json", bytes_of("{}")));
  RepoStore store(*context, memory);
  store.read_only_reason = std::make_shared<const std::string>("old format");
  for (auto refused : {write_repository_object(store, "a\\b", bytes_of("x")), delete_repository_key(store, "con.txt"),
                       delete_repository_key(store, "config.json"),
                       put_sealed_durable_object(store, "snapshots/x.json", bytes_of("x"))}) {
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_user(ErrorKind::RepoReadOnly));
    EXPECT_EQ(refused.error().to_string(), "old format");
  }
  EXPECT_FALSE(create_repository_object_guarded(store, "x", bytes_of("x")));
  EXPECT_EQ(text_of(read_repository_object(store, "config.json").value()), "{}");
  EXPECT_TRUE(stat_repository_object(store, "config.json").value().has_value());
  EXPECT_FALSE(stat_repository_object(store, "missing").value().has_value());
}

TEST(RepoStoreView, PrefixIsJoinedAndCheckedFirst) {
  auto context = bk::test::make_test_context();
  auto memory = backend::new_memory_backend();
  RepoStore store(*context, memory);
  store.prefix = "repo/";
  ASSERT_TRUE(write_repository_object(store, "config.json", bytes_of("c")));
  EXPECT_TRUE(backend::object_exists(*memory, "repo/config.json").value());
  ASSERT_TRUE(write_repository_object(store, "snapshots/a.json", bytes_of("s")));
  EXPECT_EQ(list_repository_keys(store, "snapshots/").value(), std::vector<std::string>{"snapshots/a.json"});
  auto matching = list_repository_keys_matching(store, "", [](std::string_view k) { return k.ends_with(".json"); });
  EXPECT_EQ(matching.value(), (std::vector<std::string>{"config.json", "snapshots/a.json"}));

  store.prefix = "repo//";
  auto bad = read_repository_object(store, "a/../b");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("Invalid repository backend prefix \"repo//\""));
  EXPECT_EQ(local_path_of_repository_key(store, "config.json"), std::nullopt);
}

TEST(RepoStoreView, ControlIsAskedBeforeTheBackEndAndCountsStoredBytes) {
  auto context = bk::test::make_test_context();
  auto counting = std::make_shared<NoCreateOnlyBackend>();
  auto control = std::make_shared<CancellingControl>();
  std::array<std::uint8_t, 32> raw{};
  raw[0] = 7;
  auto keys = std::make_shared<const crypto::RepositoryKeys>(
      crypto::derive_repository_subkeys(crypto::Key32(std::span<const std::uint8_t, 32>(raw)),
                                        "0123456789abcdef0123456789abcdef"));
  RepoStore store(*context, counting);
  store.keys = keys;
  store.operation_control = control;
  ASSERT_TRUE(put_sealed_durable_object(store, "snapshots/a.json", bytes_of("hello")));
  EXPECT_EQ(control->transferred, 5u + 45u);
  Bytes raw_stored = backend::read_whole(*counting->inner, "snapshots/a.json").value();
  EXPECT_EQ(std::string(raw_stored.begin(), raw_stored.begin() + 4), "FWE1");
  EXPECT_EQ(text_of(read_sealed_repository_object(store, "snapshots/a.json", 2).value()), "hello");
  EXPECT_FALSE(read_sealed_repository_object(store, "snapshots/a.json", 5));

  control->cancelled = true;
  int before = counting->calls;
  auto cancelled = write_repository_object(store, "x", bytes_of("x"));
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_user(ErrorKind::Cancelled));
  EXPECT_FALSE(read_repository_object(store, "snapshots/a.json"));
  EXPECT_EQ(counting->calls, before);
}

TEST(RepoStoreView, GuardedCreateEmulatesOnlyUnderAHold) {
  auto context = bk::test::make_test_context();
  auto counting = std::make_shared<NoCreateOnlyBackend>();
  RepoStore unheld(*context, counting);
  EXPECT_EQ(create_repository_object_guarded(unheld, "markers/m.json", bytes_of("m")).value(),
            CreateOutcome::Unsupported);
  EXPECT_FALSE(backend::object_exists(*counting->inner, "markers/m.json").value());

  auto hold = std::make_shared<OneHold>();
  runtime::EngineOptions options = bk::test::test_engine_options();
  options.location_holds = hold;
  auto holding = bk::test::make_test_context(std::move(options));
  RepoStore store(*holding, counting);
  EXPECT_EQ(create_repository_object_guarded(store, "markers/m.json", bytes_of("m")).value(), CreateOutcome::Created);
  EXPECT_EQ(create_repository_object_guarded(store, "markers/m.json", bytes_of("other")).value(),
            CreateOutcome::AlreadyPresent);
  EXPECT_EQ(text_of(backend::read_whole(*counting->inner, "markers/m.json").value()), "m");
  hold->lost = true;
  auto lost = create_repository_object_guarded(store, "markers/n.json", bytes_of("n"));
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().is_user(ErrorKind::Conflict));

  RepoStore memory(*context, backend::new_memory_backend());
  EXPECT_EQ(create_repository_object_guarded(memory, "k", bytes_of("1")).value(), CreateOutcome::Created);
  EXPECT_EQ(create_repository_object_guarded(memory, "k", bytes_of("2")).value(), CreateOutcome::AlreadyPresent);
}

TEST(RepoStoreView, LocalFolderRepository) {
  auto context = bk::test::make_test_context();
  test::TempDir dir;
  auto local = std::make_shared<backend::LocalBackend>(*context, dir.path(), true);
  RepoStore store(*context, local);
  ASSERT_TRUE(write_repository_object(store, "index/a.json", bytes_of("abc")));
  EXPECT_EQ(test::read_file(dir / "index" / "a.json"), "abc");
  EXPECT_EQ(stat_repository_object(store, "index/a.json").value()->size, 3u);
  EXPECT_EQ(list_repository_entries(store, "index/").value(),
            (std::vector<backend::ListedObject>{{"index/a.json", 3}}));
  EXPECT_EQ(local_path_of_repository_key(store, "index/a.json"), dir / "index" / "a.json");
  EXPECT_EQ(repository_root_local_path(store).value(), dir.path());
  EXPECT_FALSE(repository_has_packs_folder(store));
  ASSERT_TRUE(delete_repository_key(store, "index/a.json"));
  EXPECT_FALSE(stat_repository_object(store, "index/a.json").value());
  EXPECT_EQ(create_repository_object_guarded(store, "config.json", bytes_of("c")).value(), CreateOutcome::Created);
  EXPECT_EQ(create_repository_object_guarded(store, "config.json", bytes_of("d")).value(), CreateOutcome::AlreadyPresent);
  EXPECT_EQ(test::read_file(dir / "config.json"), "c");
}

}  // namespace
}  // namespace bk::store
