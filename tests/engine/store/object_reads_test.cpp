// Ranged reads, object sizes and folder flushes by repository-relative key,
// on the local and in-memory back ends.

#include "engine/store/object_reads.hpp"

#include <gtest/gtest.h>

#include "engine/backend/local_backend.hpp"
#include "engine/backend/memory_backend.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::store {
namespace {

TEST(ObjectReads, RangesSizesAndCounts) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "memory");
    RepoStore s(*context, local ? std::shared_ptr<backend::StorageBackend>(
                                      backend::new_local_backend(*context, dir.path(), false))
                                : backend::new_memory_backend());
    s.prefix = "repo/";
    const std::string text = "0123456789";
    Bytes bytes(text.begin(), text.end());
    ASSERT_TRUE(write_repository_object(s, "packs/ab/cd/x", bytes));
    ASSERT_TRUE(write_repository_object(s, "packsX/y", bytes));

    auto& stats = repository_range_read_stats(s);
    std::uint64_t reads = stats.reads, pack_reads = stats.pack_reads, pack_bytes = stats.pack_bytes;
    auto range = read_repository_object_range(s, "packs/ab/cd/x", 3, 4);
    ASSERT_TRUE(range);
    EXPECT_EQ(std::string(range->begin(), range->end()), "3456");
    ASSERT_TRUE(read_repository_object_range(s, "packsX/y", 0, 2));
    EXPECT_EQ(stats.reads - reads, 2u);
    EXPECT_EQ(stats.pack_reads - pack_reads, 1u);  // "packsX/" is not pack data
    EXPECT_EQ(stats.pack_bytes - pack_bytes, 4u);
    EXPECT_FALSE(read_repository_object_range(s, "packs/ab/cd/x", 8, 4));  // past the end

    EXPECT_EQ(*repository_object_size(s, "packs/ab/cd/x"), 10u);
    auto absent = repository_object_size(s, "packs/ab/cd/none");
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().is_user(ErrorKind::NotFound));
    EXPECT_EQ(absent.error().to_string(), "object not found: packs/ab/cd/none");

    EXPECT_TRUE(sync_repository_key(s, "packs/ab/cd/x"));
    for (std::string_view bad : {"../x", "a//b", "con.txt"}) {
      EXPECT_FALSE(read_repository_object_range(s, bad, 0, 1));
      EXPECT_FALSE(repository_object_size(s, bad));
      auto refused = sync_repository_key(s, bad);
      ASSERT_FALSE(refused);
      EXPECT_TRUE(refused.error().to_string().starts_with("Invalid repository-relative key"));
    }
  }
}

}  // namespace
}  // namespace bk::store
