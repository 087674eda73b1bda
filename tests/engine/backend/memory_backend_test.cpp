#include "engine/backend/memory_backend.hpp"

#include <gtest/gtest.h>

#include "engine/backend/backend_conformance.hpp"

namespace bk::backend::test {
namespace {

struct MemorySubject {
  static constexpr BackendCapabilities kCapabilities{true, true, true};
  static constexpr bool kAuthoritativeWrites = false;

  std::shared_ptr<StorageBackend> make() { return new_memory_backend(); }
  static void expect_missing(const EngineError& e, const std::string& key) {
    EXPECT_EQ(e.which(), EngineError::Case::NotFound);
    EXPECT_EQ(e.text(), key);
  }
  static void expect_range_past_end(const EngineError& e) { EXPECT_EQ(e.to_string(), "range out of bounds"); }
  std::optional<std::filesystem::path> expected_local_path(const std::string&) { return std::nullopt; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, BackendConformance, ::testing::Types<MemorySubject>);

namespace {

// Keys are text: a prefix needs no folder boundary, and one key may also begin
// another.
TEST(MemoryBackend, PrefixesAreText) {
  auto store = new_memory_backend();
  for (const char* key : {"ab", "a/b", "a", "b"}) ASSERT_TRUE(store->write(key, view(key)));
  EXPECT_EQ(*list_keys(*store, "a"), (std::vector<std::string>{"a", "a/b", "ab"}));
  EXPECT_EQ(*list_keys(*store, ""), (std::vector<std::string>{"a", "a/b", "ab", "b"}));
  EXPECT_EQ(*store->stat("a"), 1u);
  // A key equal to the base itself is not a child.
  EXPECT_EQ(*list_child_prefixes(*store, "a"), std::vector<std::string>{"a/b"});
}

TEST(MemoryBackend, ReadsAndWritesAreCopies) {
  auto store = new_memory_backend();
  Bytes bytes{'a', 'b'};
  ASSERT_TRUE(store->write("k", bytes));
  bytes[0] = 'z';
  Bytes read = *read_whole(*store, "k");
  read[1] = 'z';
  EXPECT_EQ(text(*read_whole(*store, "k")), "ab");
}

TEST(MemoryBackend, RangeEndingPastTheObjectIsRefusedEvenWhenEmpty) {
  auto store = new_memory_backend();
  ASSERT_TRUE(store->write("k", view("abc")));
  EXPECT_EQ(store->read_range("k", 4, 0).error().to_string(), "range out of bounds");
}

}  // namespace
}  // namespace bk::backend::test
