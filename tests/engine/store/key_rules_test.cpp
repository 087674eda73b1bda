#include "engine/store/key_rules.hpp"

#include <gtest/gtest.h>

namespace bk::store {
namespace {

TEST(RepositoryKeyRules, AcceptsAndRefusesKeys) {
  for (std::string_view ok : {"", "config.json", "a/b/", "packs/ab/cd.pack", "com0", "console", "nul_", "COM10",
                              "LPT1x", "index/shard.json", "snapshots/x.meta.json", "a b/c"})
    EXPECT_TRUE(is_canonical_repository_key(ok)) << ok;
  for (std::string_view bad : {"/", "/a", "\\a", "a//b", "a/./b", "a/../b", "C:x", "a\\b", "a:b", "a/b.", " a",
                               "a ", "a/b//", "con.txt", "Aux", "lpt9.log", "x/NUL", "COM1", "a\tb", "a\xc2\x85" "b",
                               ".", "..", "a/\xe2\x80\x83x"})
    EXPECT_FALSE(is_canonical_repository_key(bad)) << bad;
}

TEST(RepositoryKeyRules, RefusalNamesTheLabelAndQuotesTheKey) {
  auto r = validate_repository_relative_key("a\\b\"\n", kRelativeKeyLabel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Invalid repository-relative key \"a\\\\b\\\"\\n\": keys must contain only normal forward-slash components "
            "beneath the configured repository root.");
  EXPECT_EQ(quoted_key("x\x01y\xc2\x85"), "\"x\\u{1}y\\u{85}\"");
  EXPECT_EQ(validate_repository_relative_key("repo//", kBackendPrefixLabel).error().to_string().substr(0, 42),
            "Invalid repository backend prefix \"repo//\"");
}

TEST(RepositoryKeyRules, BackendKeyJoinsThePrefix) {
  EXPECT_EQ(repository_backend_key("repo/", "config.json"), "repo/config.json");
  EXPECT_EQ(repository_backend_key("repo", "config.json"), "repo/config.json");
  EXPECT_EQ(repository_backend_key("", "config.json"), "config.json");
}

TEST(RepositoryKeyRules, DurableKeyClasses) {
  struct Case {
    std::string_view key;
    int kind;
  };
  for (auto c : {Case{"snapshots/a.json", 2}, Case{"filelists/x", 2}, Case{"metadata/snapshots/x", 2},
                 Case{"metadata/filelists/x", 2}, Case{"metadata/image-manifests/m", 3},
                 Case{"metadata/image-manifests", 5}, Case{"snapshots", 5}, Case{"parity/x/y", 5},
                 Case{"index/abcdef", 5}, Case{"a", 5}})
    EXPECT_EQ(classify_durable_key(c.key), c.kind) << c.key;
}

}  // namespace
}  // namespace bk::store
