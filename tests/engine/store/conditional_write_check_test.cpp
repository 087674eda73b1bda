#include "engine/store/conditional_write_check.hpp"

#include <gtest/gtest.h>

#include "engine/backend/local_backend.hpp"
#include "engine/backend/memory_backend.hpp"
#include "support/faulty_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::store {
namespace {

using bk::test::FaultyBackend;

constexpr std::string_view kWarning =
    "BrightKeeper: this backup location's storage did not refuse a conflicting write, so BrightKeeper cannot detect "
    "another computer writing to it at the same time. This provider cannot fence repository writers across "
    "computers. Keep this backup location owned by one active computer; before adoption, stop and retire the old "
    "computer's schedules and cleanup tasks.\n";

std::string unique_location(std::string_view name) {
  static int n = 0;
  return conditional_write_cache_key("s3", "https://storage.example", name, "pc-" + std::to_string(++n));
}

struct Checked {
  Result<bool> answer;
  std::string warnings;
};

Checked check(const RepoStore& store, const std::optional<std::string>& cache_key) {
  testing::internal::CaptureStderr();
  Result<bool> answer = check_conditional_write_support(store, cache_key);
  return {std::move(answer), testing::internal::GetCapturedStderr()};
}

TEST(ConditionalWriteCheck, ProbeObjectIsExact) {
  EXPECT_EQ(kConditionalWriteProbe.size(), 114u);
  EXPECT_EQ(conditional_write_cache_key("a", "b", "c", "d"), "a\nb\nc\nd");
}

TEST(ConditionalWriteCheck, StorageWithoutConditionalWritesIsNotProbed) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir tmp;
  auto local = std::make_shared<FaultyBackend>(backend::new_local_backend(*context, tmp / "repo", false));
  Checked c = check(RepoStore(*context, local), unique_location("local"));
  EXPECT_EQ(c.answer, false);
  EXPECT_EQ(c.warnings, "");
  EXPECT_EQ(local->creates, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp / "repo"));
}

TEST(ConditionalWriteCheck, HonestStorageWithOrWithoutAnEarlierProbe) {
  auto context = bk::test::make_test_context();
  auto memory = std::make_shared<FaultyBackend>(backend::new_memory_backend());
  RepoStore store(*context, memory);
  store.prefix = "repos/pc";
  for (int run = 0; run < 2; ++run) {  // the second run meets the probe object the first one left
    Checked c = check(store, std::nullopt);
    EXPECT_EQ(c.answer, true);
    EXPECT_EQ(c.warnings, "");
  }
  EXPECT_EQ(memory->creates, 4) << "without a cache key every check probes";
  auto stored = backend::read_whole(*memory, "repos/pc/locks/conditional-write-check.json");
  EXPECT_EQ(std::string(stored->begin(), stored->end()), kConditionalWriteProbe);
}

TEST(ConditionalWriteCheck, StorageThatReplacesAnywayWarnsOnceAndIsRemembered) {
  auto context = bk::test::make_test_context();
  auto liar = std::make_shared<FaultyBackend>(backend::new_memory_backend());
  liar->on_create = [](const std::string& key, backend::ByteView bytes, const backend::StorageBackend& inner)
      -> Result<backend::ConditionalAnswer> {
    BK_TRY_VOID(inner.write(key, bytes));
    return backend::ConditionalAnswer(true);
  };
  RepoStore store(*context, liar);
  const std::string location = unique_location("liar");
  Checked first = check(store, location);
  EXPECT_EQ(first.answer, false);
  EXPECT_EQ(first.warnings, kWarning);
  Checked again = check(store, location);
  EXPECT_EQ(again.answer, false);
  EXPECT_EQ(again.warnings, "");
  EXPECT_EQ(liar->creates, 2) << "the second check answers from the cache";

  // A storage that does not refuse a compare-and-swap whose expected content
  // is not stored (it swaps, or gives no answer) is not trusted either.
  for (backend::ConditionalAnswer answer : {backend::ConditionalAnswer(true), backend::ConditionalAnswer()}) {
    auto unsure = std::make_shared<FaultyBackend>(backend::new_memory_backend());
    unsure->swap_answer = answer;
    Checked c = check(RepoStore(*context, unsure), std::nullopt);
    EXPECT_EQ(c.answer, false);
    EXPECT_EQ(c.warnings, kWarning);
  }
}

TEST(ConditionalWriteCheck, StorageErrorsAreReturnedAndNotRemembered) {
  auto context = bk::test::make_test_context();
  auto flaky = std::make_shared<FaultyBackend>(backend::new_memory_backend());
  int failures = 1;
  flaky->on_create = [&](const std::string& key, backend::ByteView bytes,
                         const backend::StorageBackend& inner) -> Result<backend::ConditionalAnswer> {
    if (failures-- > 0) return fail_user(ErrorKind::DestinationUnavailable, "s3: connection reset");
    return inner.create(key, bytes);
  };
  RepoStore store(*context, flaky);
  const std::string location = unique_location("flaky");
  Checked c = check(store, location);
  ASSERT_FALSE(c.answer);
  EXPECT_EQ(c.answer.error().to_string(), "s3: connection reset");
  EXPECT_EQ(c.warnings, "");
  EXPECT_EQ(check(store, location).answer, true) << "the next check probes again";

  RepoStore read_only(*context, backend::new_memory_backend());
  read_only.read_only_reason = std::make_shared<const std::string>("This backup is read-only.");
  auto refused = check_conditional_write_support(read_only, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::RepoReadOnly));
}

}  // namespace
}  // namespace bk::store
