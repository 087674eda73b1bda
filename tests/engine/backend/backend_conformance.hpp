#pragma once
// The behaviour every storage back end shares, written once as typed tests.
// A back end joins by defining a subject type and instantiating the suite:
//
//   struct MySubject {
//     std::shared_ptr<backend::StorageBackend> make();  // a fresh, empty store for one test
//     static constexpr backend::BackendCapabilities kCapabilities{...};
//     static constexpr bool kAuthoritativeWrites = ...;
//     static constexpr bool kInMemory = ...;
//     static constexpr bool kDiscoversChildPrefixes = ...;  // list_child_prefixes answers
//     // How this back end reports a missing object (both forms pass
//     // `EngineError::is_not_found`; a subject checks its own form exactly).
//     static void expect_missing(const EngineError& e, const std::string& key);
//     // How a range past the end of an object fails.
//     static void expect_range_past_end(const EngineError& e);
//     // The local file of a key, or none for back ends without local files.
//     std::optional<std::filesystem::path> expected_local_path(const std::string& key);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, BackendConformance, ::testing::Types<MySubject>);
//
// Keys are chosen so that every one is valid on a file system too: no key is
// both an object and the folder of another key.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/storage_backend.hpp"
#include "engine/record/byte_source.hpp"

namespace bk::backend::test {

inline ByteView view(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }
inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes that differ at every position of a long run (so a shifted or truncated
// copy never compares equal).
inline std::string pattern(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// A reader that hands out `good` bytes of a pattern and then fails.
class FailingSource final : public record::ByteSource {
 public:
  explicit FailingSource(std::size_t good) : bytes_(pattern(good, 7)) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (pos_ == bytes_.size()) return fail(IoError::custom(IoKind::ConnectionReset, "reader broke off"));
    std::size_t n = std::min(capacity, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

template <class Subject>
class BackendConformance : public ::testing::Test {
 protected:
  Subject subject;
  std::shared_ptr<StorageBackend> store = subject.make();

  void put(const std::string& key, std::string_view bytes) { ASSERT_TRUE(store->put(key, view(bytes))) << key; }
  std::string get(const std::string& key) {
    auto r = store->get(key);
    EXPECT_TRUE(r) << key << ": " << r.error().to_string();
    return r ? text(*r) : std::string("<missing>");
  }
  std::vector<std::string> keys(const std::string& prefix) {
    auto r = store->list_keys(prefix);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : std::vector<std::string>{};
  }
};

TYPED_TEST_SUITE_P(BackendConformance);

TYPED_TEST_P(BackendConformance, WritesReplaceWholeObjects) {
  this->put("dir/a", "first version");
  EXPECT_EQ(this->get("dir/a"), "first version");
  this->put("dir/a", "second");
  EXPECT_EQ(this->get("dir/a"), "second");
  EXPECT_EQ(*this->store->object_size("dir/a"), 6u);
  EXPECT_TRUE(*this->store->exists("dir/a"));

  this->put("dir/empty", "");
  EXPECT_EQ(this->get("dir/empty"), "");
  EXPECT_EQ(*this->store->object_size("dir/empty"), 0u);
  EXPECT_TRUE(this->store->prove_identity("dir/empty", ObjectIdentity::of({})));

  // The other write forms store the same way.
  ASSERT_TRUE(this->store->put_owned("dir/owned", Bytes{'o', 'k'}));
  ASSERT_TRUE(this->store->put_unsynced("dir/unsynced", view("later")));
  ASSERT_TRUE(this->store->sync_parent("dir/unsynced"));
  EXPECT_EQ(this->get("dir/owned"), "ok");
  EXPECT_EQ(this->get("dir/unsynced"), "later");
}

TYPED_TEST_P(BackendConformance, MissingObjects) {
  this->put("dir/present", "x");
  const std::string key = "dir/missing";
  auto check = [&](const EngineError& e) {
    EXPECT_TRUE(e.is_not_found()) << e.debug_string();
    TypeParam::expect_missing(e, key);
  };
  check(this->store->get(key).error());
  check(this->store->get_limited(key, 100).error());
  check(this->store->read_range(key, 0, 1).error());
  check(this->store->prove_identity(key, ObjectIdentity::of(view("x"))).error());
  auto size = this->store->object_size(key);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().is_not_found()) << size.error().debug_string();
  EXPECT_FALSE(*this->store->exists(key));
  EXPECT_FALSE(*this->store->exists("nowhere/at/all"));
  EXPECT_TRUE(this->store->delete_object(key));
  EXPECT_TRUE(this->store->delete_object("nowhere/at/all"));
  EXPECT_TRUE(this->store->delete_many({key, "nowhere/at/all"}));
  EXPECT_EQ(this->keys(""), std::vector<std::string>{"dir/present"});
}

TYPED_TEST_P(BackendConformance, BoundedReads) {
  this->put("dir/ten", "0123456789");
  EXPECT_EQ(text(*this->store->get_limited("dir/ten", 10)), "0123456789");
  EXPECT_EQ(text(*this->store->get_limited("dir/ten", UINT64_MAX)), "0123456789");
  auto over = this->store->get_limited("dir/ten", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().which(), EngineError::Case::Other);
  EXPECT_EQ(over.error().to_string(), "backend object dir/ten exceeds the 9-byte read limit");
}

TYPED_TEST_P(BackendConformance, RangeReads) {
  this->put("dir/ten", "0123456789");
  struct Case {
    std::uint64_t offset, length;
    const char* expected;  // nullptr: the read fails
  } cases[] = {
      {2, 3, "234"}, {0, 10, "0123456789"}, {9, 1, "9"}, {10, 0, ""}, {0, 0, ""},
      {8, 3, nullptr}, {10, 1, nullptr}, {UINT64_MAX, 2, nullptr}, {2, UINT64_MAX, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    auto r = this->store->read_range("dir/ten", c.offset, c.length);
    if (c.expected) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(text(*r), c.expected);
    } else {
      ASSERT_FALSE(r);
      TypeParam::expect_range_past_end(r.error());
    }
  }
}

TYPED_TEST_P(BackendConformance, IdentityProofs) {
  const std::string body = pattern(3 * 1024 * 1024 + 11);
  this->put("dir/obj", body);
  ObjectIdentity right = ObjectIdentity::of(view(body));
  EXPECT_TRUE(this->store->prove_identity("dir/obj", right));
  EXPECT_TRUE(this->store->prove_identity_of_bytes("dir/obj", right, view(body)));

  // Same length, other content; shorter and longer than stored.
  std::string other = body;
  other[other.size() / 2] ^= 1;
  std::string shorter = body.substr(0, body.size() - 1);
  std::string longer = body + "!";
  for (const std::string* expected : {&other, &shorter, &longer}) {
    auto r = this->store->prove_identity("dir/obj", ObjectIdentity::of(view(*expected)));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("backend object dir/obj ")) << r.error().to_string();
    auto of_bytes = this->store->prove_identity_of_bytes("dir/obj", ObjectIdentity::of(view(*expected)), view(*expected));
    EXPECT_FALSE(of_bytes);
  }
  auto mismatch = this->store->prove_identity("dir/obj", ObjectIdentity::of(view(other)));
  EXPECT_NE(mismatch.error().to_string().find("failed authoritative identity proof"), std::string::npos);
  EXPECT_NE(mismatch.error().to_string().find(to_hex(Blake3::hash(view(body)))), std::string::npos)
      << "the digest found is named";
}

TYPED_TEST_P(BackendConformance, PutIfMissingIsNotAReplace) {
  this->put("dir/kept", "original");
  EXPECT_FALSE(*this->store->put_if_missing("dir/kept", view("other")));
  EXPECT_EQ(this->get("dir/kept"), "original");
  EXPECT_TRUE(*this->store->put_if_missing("dir/new", view("fresh")));
  EXPECT_EQ(this->get("dir/new"), "fresh");
}

TYPED_TEST_P(BackendConformance, CreateOnlyWrites) {
  ConditionalWriteSupport support = this->store->conditional_write_support();
  auto first = this->store->put_if_absent("locks/probe", view("first"));
  ASSERT_TRUE(first) << first.error().to_string();
  if (support.create_only) {
    ASSERT_TRUE(first->has_value()) << "a back end that offers create-only writes answers";
  }
  if (!first->has_value()) {
    EXPECT_FALSE(*this->store->exists("locks/probe"));
    return;
  }
  EXPECT_TRUE(**first);
  auto second = this->store->put_if_absent("locks/probe", view("second"));
  ASSERT_TRUE(second && second->has_value());
  EXPECT_FALSE(**second);
  EXPECT_EQ(this->get("locks/probe"), "first");
  EXPECT_EQ(this->keys("locks/"), std::vector<std::string>{"locks/probe"});
}

TYPED_TEST_P(BackendConformance, CompareAndSwap) {
  ConditionalWriteSupport support = this->store->conditional_write_support();
  this->put("locks/marker", "held by one");
  auto missing = this->store->compare_and_swap("locks/none", view(""), view("x"));
  auto prefix_only = this->store->compare_and_swap("locks/marker", view("held"), view("x"));
  auto exact = this->store->compare_and_swap("locks/marker", view("held by one"), view("held by two"));
  auto probe = this->store->probe_if_match_enforcement("locks/marker", view("held by two"));
  ASSERT_TRUE(missing && prefix_only && exact && probe);
  if (!support.compare_and_swap) {
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(exact->has_value());
    EXPECT_EQ(this->get("locks/marker"), "held by one");
    return;
  }
  EXPECT_EQ(*missing, std::optional<bool>(false));
  EXPECT_FALSE(*this->store->exists("locks/none"));
  EXPECT_EQ(*prefix_only, std::optional<bool>(false));
  EXPECT_EQ(*exact, std::optional<bool>(true));
  EXPECT_EQ(this->get("locks/marker"), "held by two");
  EXPECT_TRUE(probe->has_value());
}

TYPED_TEST_P(BackendConformance, StreamedWrites) {
  // Several pieces of odd sizes, crossing every internal buffer boundary.
  const std::string body = pattern(5 * 1024 * 1024 + 333, 3);
  record::MemorySource source(body, 700'001);
  ASSERT_TRUE(this->store->put_stream("packs/big", source, body.size()));
  EXPECT_EQ(*this->store->object_size("packs/big"), body.size());
  EXPECT_TRUE(this->get("packs/big") == body);
  EXPECT_TRUE(this->store->prove_identity("packs/big", ObjectIdentity::of(view(body))));

  record::MemorySource empty("");
  ASSERT_TRUE(this->store->put_stream("packs/empty", empty, 0));
  EXPECT_EQ(this->get("packs/empty"), "");
}

TYPED_TEST_P(BackendConformance, FailedStreamLeavesOldObject) {
  this->put("packs/kept", "old content");
  FailingSource failing(2 * 1024 * 1024 + 5);
  auto r = this->store->put_stream("packs/kept", failing, 10 * 1024 * 1024);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_io()) << r.error().debug_string();
  EXPECT_EQ(this->get("packs/kept"), "old content");

  FailingSource failing_new(100);
  EXPECT_FALSE(this->store->put_stream("packs/new", failing_new, 1000));
  EXPECT_FALSE(*this->store->exists("packs/new"));
  EXPECT_EQ(this->keys("packs/"), std::vector<std::string>{"packs/kept"});
}

TYPED_TEST_P(BackendConformance, Listings) {
  this->put("d/b", "22");
  this->put("d/a", "1");
  this->put("d/sub/c", "333");
  this->put("e/x", "4444");
  this->put("s/a", "55555");
  this->put("s/ab", "666666");

  const std::vector<std::string> under_d{"d/a", "d/b", "d/sub/c"};
  EXPECT_EQ(this->keys("d/"), under_d);
  EXPECT_EQ(this->keys("d"), under_d);
  EXPECT_EQ(this->keys("d/sub/"), std::vector<std::string>{"d/sub/c"});
  EXPECT_EQ(this->keys(""), (std::vector<std::string>{"d/a", "d/b", "d/sub/c", "e/x", "s/a", "s/ab"}));
  EXPECT_TRUE(this->keys("zz/").empty());
  EXPECT_TRUE(this->keys("d/sub/deeper/").empty());

  auto sized = this->store->list_with_sizes("d/");
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized, (std::vector<ListedObject>{{"d/a", 1}, {"d/b", 2}, {"d/sub/c", 3}}));
  EXPECT_EQ(*this->store->prefix_usage("d/"), (PrefixUsage{3, 6}));
  EXPECT_EQ(*this->store->prefix_usage(""), (PrefixUsage{6, 21}));
  EXPECT_EQ(*this->store->prefix_usage("zz/"), (PrefixUsage{0, 0}));
  EXPECT_EQ(*this->store->prefix_bytes("d/"), 6u);

  auto ends_in_c = [](std::string_view k) { return k.ends_with("c"); };
  EXPECT_TRUE(*this->store->any_key("d/", ends_in_c));
  EXPECT_FALSE(*this->store->any_key("e/", ends_in_c));
  EXPECT_EQ(*this->store->count_keys("", [](std::string_view k) { return k.find('a') != std::string_view::npos; }), 3u);
  EXPECT_EQ(*this->store->count_keys("zz/", [](std::string_view) { return true; }), 0u);

  // A key that begins a longer key measures itself.
  EXPECT_EQ(*this->store->object_size("s/a"), 5u);
  EXPECT_EQ(*this->store->object_size("s/ab"), 6u);
}

TYPED_TEST_P(BackendConformance, ChildPrefixes) {
  for (const char* key : {"a/x/1", "a/x/2", "a/y", "b/z"}) this->put(key, "v");
  if (!TypeParam::kDiscoversChildPrefixes) {
    for (const char* prefix : {"", "a/"}) {
      auto r = this->store->list_child_prefixes(prefix);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), kNoAccountRootDiscovery);
    }
    return;
  }
  const std::vector<std::string> under_a{"a/x", "a/y"};
  for (const char* prefix : {"a/", "a", "a//"}) EXPECT_EQ(*this->store->list_child_prefixes(prefix), under_a) << prefix;
  EXPECT_EQ(*this->store->list_child_prefixes(""), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(this->store->list_child_prefixes("zz")->empty());
}

TYPED_TEST_P(BackendConformance, Deletes) {
  for (const char* key : {"d/1", "d/2", "e/1", "d/3"}) this->put(key, "x");
  ASSERT_TRUE(this->store->delete_object("d/2"));
  EXPECT_FALSE(*this->store->exists("d/2"));
  ASSERT_TRUE(this->store->delete_many({"d/1", "d/missing", "e/1", "d/3", "f/missing"}));
  EXPECT_TRUE(this->keys("").empty());
  EXPECT_TRUE(this->store->delete_many({}));
}

TYPED_TEST_P(BackendConformance, CapabilityAnswers) {
  EXPECT_EQ(this->store->capabilities(), TypeParam::kCapabilities);
  EXPECT_EQ(this->store->writes_are_authoritative(), TypeParam::kAuthoritativeWrites);
  EXPECT_EQ(this->store->is_in_memory(), TypeParam::kInMemory);
  this->put("dir/a", "x");
  EXPECT_EQ(this->store->local_path("dir/a"), this->subject.expected_local_path("dir/a"));
  auto confined = this->store->confined_local_path("dir/a");
  ASSERT_TRUE(confined);
  EXPECT_EQ(*confined, this->subject.expected_local_path("dir/a"));
  EXPECT_FALSE(this->store->take_cleanup_notice());
  EXPECT_TRUE(this->store->purge_older_versions("dir/a"));
  EXPECT_TRUE(this->store->purge_older_versions_batch({"dir/a"}));
  EXPECT_EQ(this->get("dir/a"), "x");
}

TYPED_TEST_P(BackendConformance, RacingCreatorsHaveOneWinner) {
  constexpr int kThreads = 16;
  std::atomic<int> winners{0}, losers{0}, unsupported{0}, failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      std::string body = "writer " + std::to_string(i);
      while (!go.load()) std::this_thread::yield();
      auto r = this->store->put_if_absent("locks/writer.lock", view(body));
      if (!r) {
        ++failures;
      } else if (!r->has_value()) {
        ++unsupported;
      } else {
        ++(**r ? winners : losers);
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  if (unsupported == kThreads) return;
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, kThreads - 1);
  EXPECT_TRUE(this->get("locks/writer.lock").starts_with("writer "));
  EXPECT_EQ(this->keys(""), std::vector<std::string>{"locks/writer.lock"});
}

TYPED_TEST_P(BackendConformance, ConcurrentWritersOfManyKeys) {
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string key = "packs/" + std::to_string(i % 4) + "/t" + std::to_string(t) + "-" + std::to_string(i);
        if (!this->store->put(key, view(key))) ++failures;
        // Readers and writers of one key race too; every read sees a whole object.
        if (!this->store->put("shared/one", view(pattern(4096, t)))) ++failures;
        auto seen = this->store->get("shared/one");
        if (!seen || seen->size() != 4096) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(this->store->prefix_usage("packs/")->objects, static_cast<std::uint64_t>(kThreads * kEach));
  EXPECT_EQ(this->get("packs/3/t5-7"), "packs/3/t5-7");
}

REGISTER_TYPED_TEST_SUITE_P(BackendConformance, WritesReplaceWholeObjects, MissingObjects, BoundedReads, RangeReads,
                            IdentityProofs, PutIfMissingIsNotAReplace, CreateOnlyWrites, CompareAndSwap,
                            StreamedWrites, FailedStreamLeavesOldObject, Listings, ChildPrefixes, Deletes,
                            CapabilityAnswers, RacingCreatorsHaveOneWinner, ConcurrentWritersOfManyKeys);

}  // namespace bk::backend::test
