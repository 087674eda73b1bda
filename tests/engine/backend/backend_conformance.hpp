#pragma once
// The behaviour every storage back end shares, written once as typed tests:
// the primitives, the capability answers, and (once, over each back end) the
// operations built from the primitives. A back end joins by defining a subject
// type and instantiating the suite:
//
//   struct MySubject {
//     std::shared_ptr<backend::StorageBackend> make();  // a fresh, empty store for one test
//     static constexpr backend::BackendCapabilities kCapabilities{...};
//     static constexpr bool kAuthoritativeWrites = ...;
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

#include "engine/backend/local_folder_access.hpp"
#include "engine/backend/storage_backend.hpp"
#include "engine/backend/storage_helpers.hpp"
#include "platform/file_reads.hpp"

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

template <class Subject>
class BackendConformance : public ::testing::Test {
 protected:
  Subject subject;
  std::shared_ptr<StorageBackend> store = subject.make();

  void put(const std::string& key, std::string_view bytes) { ASSERT_TRUE(store->write(key, view(bytes))) << key; }
  std::string get(const std::string& key) {
    auto r = read_whole(*store, key);
    EXPECT_TRUE(r) << key << ": " << r.error().to_string();
    return r ? text(*r) : std::string("<missing>");
  }
  std::optional<std::uint64_t> size_of(const std::string& key) {
    auto r = store->stat(key);
    EXPECT_TRUE(r) << key << ": " << r.error().to_string();
    return r ? *r : std::nullopt;
  }
  std::vector<std::string> keys(const std::string& prefix) {
    auto r = list_keys(*store, prefix);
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
  EXPECT_EQ(this->size_of("dir/a"), 6u);
  EXPECT_TRUE(*object_exists(*this->store, "dir/a"));

  this->put("dir/empty", "");
  EXPECT_EQ(this->get("dir/empty"), "");
  EXPECT_EQ(this->size_of("dir/empty"), 0u);
  EXPECT_TRUE(prove_identity(*this->store, "dir/empty", ObjectIdentity::of({})));
}

TYPED_TEST_P(BackendConformance, MissingObjects) {
  this->put("dir/present", "x");
  const std::string key = "dir/missing";
  auto check = [&](const EngineError& e) {
    EXPECT_TRUE(e.is_not_found()) << e.debug_string();
    TypeParam::expect_missing(e, key);
  };
  check(this->store->read(key, kNoReadLimit).error());
  check(this->store->read(key, 100).error());
  check(this->store->read_range(key, 0, 1).error());
  check(prove_identity(*this->store, key, ObjectIdentity::of(view("x"))).error());
  EXPECT_EQ(this->size_of(key), std::nullopt);
  EXPECT_EQ(this->size_of("nowhere/at/all"), std::nullopt);
  EXPECT_FALSE(*object_exists(*this->store, key));
  EXPECT_TRUE(this->store->remove(key));
  EXPECT_TRUE(this->store->remove("nowhere/at/all"));
  EXPECT_TRUE(delete_many(*this->store, {key, "nowhere/at/all"}));
  EXPECT_EQ(this->keys(""), std::vector<std::string>{"dir/present"});
}

TYPED_TEST_P(BackendConformance, BoundedReads) {
  this->put("dir/ten", "0123456789");
  EXPECT_EQ(text(*this->store->read("dir/ten", 10)), "0123456789");
  EXPECT_EQ(text(*this->store->read("dir/ten", kNoReadLimit)), "0123456789");
  auto over = this->store->read("dir/ten", 9);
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
  EXPECT_TRUE(prove_identity(*this->store, "dir/obj", right));

  // Same length, other content; shorter and longer than stored.
  std::string other = body;
  other[other.size() / 2] ^= 1;
  std::string shorter = body.substr(0, body.size() - 1);
  std::string longer = body + "!";
  for (const std::string* expected : {&other, &shorter, &longer}) {
    auto r = prove_identity(*this->store, "dir/obj", ObjectIdentity::of(view(*expected)));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("backend object dir/obj ")) << r.error().to_string();
  }
  auto mismatch = prove_identity(*this->store, "dir/obj", ObjectIdentity::of(view(other)));
  EXPECT_NE(mismatch.error().to_string().find("failed authoritative identity proof"), std::string::npos);
  EXPECT_NE(mismatch.error().to_string().find(to_hex(Blake3::hash(view(body)))), std::string::npos)
      << "the digest found is named";
}

TYPED_TEST_P(BackendConformance, CreateOnlyWrites) {
  auto first = this->store->create("locks/probe", view("first"));
  ASSERT_TRUE(first) << first.error().to_string();
  if (this->store->capabilities().conditional_writes) {
    ASSERT_TRUE(first->has_value()) << "a back end that offers conditional writes answers";
  }
  if (!first->has_value()) {
    EXPECT_EQ(this->size_of("locks/probe"), std::nullopt);
    return;
  }
  EXPECT_TRUE(**first);
  auto second = this->store->create("locks/probe", view("second"));
  ASSERT_TRUE(second && second->has_value());
  EXPECT_FALSE(**second);
  EXPECT_EQ(this->get("locks/probe"), "first");
  EXPECT_EQ(this->keys("locks/"), std::vector<std::string>{"locks/probe"});
}

TYPED_TEST_P(BackendConformance, CompareAndSwap) {
  this->put("locks/marker", "held by one");
  auto missing = this->store->compare_and_swap("locks/none", view(""), view("x"));
  auto prefix_only = this->store->compare_and_swap("locks/marker", view("held"), view("x"));
  auto exact = this->store->compare_and_swap("locks/marker", view("held by one"), view("held by two"));
  ASSERT_TRUE(missing && prefix_only && exact);
  if (!this->store->capabilities().conditional_writes) {
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(prefix_only->has_value());
    EXPECT_FALSE(exact->has_value());
    EXPECT_EQ(this->get("locks/marker"), "held by one");
    EXPECT_EQ(this->size_of("locks/none"), std::nullopt);
    return;
  }
  EXPECT_EQ(*missing, std::optional<bool>(false));
  EXPECT_EQ(this->size_of("locks/none"), std::nullopt);
  EXPECT_EQ(*prefix_only, std::optional<bool>(false));
  EXPECT_EQ(*exact, std::optional<bool>(true));
  EXPECT_EQ(this->get("locks/marker"), "held by two");
}

TYPED_TEST_P(BackendConformance, Listings) {
  this->put("d/b", "22");
  this->put("d/a", "1");
  this->put("d/sub/c", "333");
  this->put("e/x", "4444");
  this->put("s/a", "55555");
  this->put("s/ab", "666666");

  auto sized = this->store->list("d/");
  ASSERT_TRUE(sized);
  EXPECT_EQ(*sized, (std::vector<ListedObject>{{"d/a", 1}, {"d/b", 2}, {"d/sub/c", 3}}));
  const std::vector<std::string> under_d{"d/a", "d/b", "d/sub/c"};
  EXPECT_EQ(this->keys("d"), under_d);
  EXPECT_EQ(this->keys("d/sub/"), std::vector<std::string>{"d/sub/c"});
  EXPECT_EQ(this->keys(""), (std::vector<std::string>{"d/a", "d/b", "d/sub/c", "e/x", "s/a", "s/ab"}));
  EXPECT_TRUE(this->keys("zz/").empty());
  EXPECT_TRUE(this->keys("d/sub/deeper/").empty());

  // A key that begins a longer key is its own object.
  EXPECT_EQ(this->size_of("s/a"), 5u);
  EXPECT_EQ(this->size_of("s/ab"), 6u);
}

// The operations built from the primitives, once over each back end.
TYPED_TEST_P(BackendConformance, HelpersOverThePrimitives) {
  for (const char* key : {"a/x/1", "a/x/2", "a/y", "b/z"}) this->put(key, "vv");
  EXPECT_EQ(*prefix_usage(*this->store, "a/"), (PrefixUsage{3, 6}));
  EXPECT_EQ(*prefix_usage(*this->store, ""), (PrefixUsage{4, 8}));
  EXPECT_EQ(*prefix_usage(*this->store, "zz/"), (PrefixUsage{0, 0}));

  auto ends_in_y = [](std::string_view k) { return k.ends_with("y"); };
  EXPECT_TRUE(*any_key(*this->store, "a/", ends_in_y));
  EXPECT_FALSE(*any_key(*this->store, "b/", ends_in_y));
  EXPECT_EQ(*count_keys(*this->store, "", [](std::string_view k) { return k.find('x') != std::string_view::npos; }),
            2u);
  EXPECT_EQ(*count_keys(*this->store, "zz/", [](std::string_view) { return true; }), 0u);

  const std::vector<std::string> under_a{"a/x", "a/y"};
  for (const char* prefix : {"a/", "a", "a//"})
    EXPECT_EQ(*list_child_prefixes(*this->store, prefix), under_a) << prefix;
  EXPECT_EQ(*list_child_prefixes(*this->store, ""), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list_child_prefixes(*this->store, "zz")->empty());

  ASSERT_TRUE(delete_many(*this->store, {"a/x/1", "a/missing", "b/z"}));
  EXPECT_EQ(this->keys(""), (std::vector<std::string>{"a/x/2", "a/y"}));
  EXPECT_TRUE(delete_many(*this->store, {}));
}

TYPED_TEST_P(BackendConformance, Deletes) {
  for (const char* key : {"d/1", "d/2", "e/1"}) this->put(key, "x");
  ASSERT_TRUE(this->store->remove("d/2"));
  EXPECT_EQ(this->size_of("d/2"), std::nullopt);
  EXPECT_EQ(this->keys(""), (std::vector<std::string>{"d/1", "e/1"}));
  ASSERT_TRUE(this->store->remove("d/2"));
}

TYPED_TEST_P(BackendConformance, CapabilityAnswers) {
  EXPECT_EQ(this->store->capabilities(), TypeParam::kCapabilities);
  EXPECT_EQ(this->store->writes_are_authoritative(), TypeParam::kAuthoritativeWrites);
  this->put("dir/a", "x");
  const LocalFolderAccess* local = this->store->local_folder();
  std::optional<std::filesystem::path> expected = this->subject.expected_local_path("dir/a");
  ASSERT_EQ(local != nullptr, expected.has_value());
  if (!local) return;

  EXPECT_EQ(*local->confined_path("dir/a"), *expected);
  auto file = local->open_for_reading("dir/a");
  ASSERT_TRUE(file) << file.error().to_string();
  std::uint8_t byte = 0;
  EXPECT_EQ(*platform::read_up_to(*file, {&byte, 1}), 1u);
  EXPECT_EQ(byte, 'x');
  ASSERT_TRUE(local->write_unsynced("dir/unsynced", view("later")));
  ASSERT_TRUE(local->flush_folder_of("dir/unsynced"));
  EXPECT_EQ(this->get("dir/unsynced"), "later");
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
      auto r = this->store->create("locks/writer.lock", view(body));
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
        if (!this->store->write(key, view(key))) ++failures;
        // Readers and writers of one key race too; every read sees a whole object.
        if (!this->store->write("shared/one", view(pattern(4096, t)))) ++failures;
        auto seen = read_whole(*this->store, "shared/one");
        if (!seen || seen->size() != 4096) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(prefix_usage(*this->store, "packs/")->objects, static_cast<std::uint64_t>(kThreads * kEach));
  EXPECT_EQ(this->get("packs/3/t5-7"), "packs/3/t5-7");
}

REGISTER_TYPED_TEST_SUITE_P(BackendConformance, WritesReplaceWholeObjects, MissingObjects, BoundedReads, RangeReads,
                            IdentityProofs, CreateOnlyWrites, CompareAndSwap, Listings, HelpersOverThePrimitives,
                            Deletes, CapabilityAnswers, RacingCreatorsHaveOneWinner, ConcurrentWritersOfManyKeys);

}  // namespace bk::backend::test
