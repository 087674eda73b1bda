#include "engine/repo/config.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/record/record.hpp"
#include "support/temp_dir.hpp"
#include "support/test_context.hpp"

namespace bk::repo {
namespace {

const std::string kCreated = "2025-03-01T10:20:30.123+00:00";
const std::string kRepoId = "0123456789abcdef0123456789abcdef";

RepoConfig plain() {
  RepoConfig c;
  c.version = 3;
  c.machine_name = "DESKTOP-1";
  c.created = kCreated;
  c.compression = default_new_compression();
  return c;
}

RepoConfig encrypted() {
  RepoConfig c = plain();
  EncryptionConfig e;
  e.repo_id = kRepoId;
  e.pack_format = 3;
  c.encryption = e;
  return c;
}

struct Outcome {
  std::string text;
  std::optional<ErrorKind> kind;
};

Outcome parse(const std::string& doc) {
  auto r = parse_repo_config(doc, "config.json");
  if (r) return {"ok", std::nullopt};
  return {r.error().to_string(), r.error().is_user() ? std::optional(r.error().kind()) : std::nullopt};
}

TEST(RepoConfigRecord, ReadsWithDefaultsAndWritesInOrder) {
  auto r = record::from_json<RepoConfig>(R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"x"})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->compression, (CompressionConfig{"none", "standard"}));
  EXPECT_FALSE(r->lineage_id || r->encryption);
  EXPECT_EQ(record::to_json(*r),
            R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"x","compression":{"algorithm":"none","level":"standard"}})");
  auto arr = record::from_json<RepoConfig>(R"([3,"PC","blake3","x"])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, *r);
  EXPECT_EQ(record::from_json<RepoConfig>(R"([3,"PC","blake3"])").error().text(),
            "invalid length 3, expected struct RepoConfig with 8 elements at line 1 column 17");
  auto enc = record::from_json<RepoConfig>(
      R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"x","lineage_id":null,"legacy_repo_ids":[],)"
      R"("encryption":{"enabled":true,"aead":"a","kdf":"k","format":1,"repo_id":"r"}})");
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->encryption->pack_format, 2u);
  EXPECT_EQ(record::to_json_pretty(*enc),
            "{\n  \"version\": 3,\n  \"machine_name\": \"PC\",\n  \"hash_algo\": \"blake3\",\n  \"created\": \"x\",\n"
            "  \"encryption\": {\n    \"enabled\": true,\n    \"aead\": \"a\",\n    \"kdf\": \"k\",\n    \"format\": 1,\n"
            "    \"repo_id\": \"r\",\n    \"pack_format\": 2\n  },\n  \"compression\": {\n    \"algorithm\": \"none\",\n"
            "    \"level\": \"standard\"\n  }\n}");
}

TEST(RepoConfigRecord, StrictReading) {
  const std::string head = R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"x")";
  struct Case {
    std::string doc, error;
  } cases[] = {
      {head + R"(,"compression":null})", "invalid type: null, expected struct CompressionConfig at line 1 column 86"},
      {head + R"(,"legacy_repo_ids":null})", "invalid type: null, expected a sequence at line 1 column 90"},
      {head + R"(,"extra":1})", "unknown field `extra`, expected one of `version`, `machine_name`, `hash_algo`, "
                                "`created`, `lineage_id`, `legacy_repo_ids`, `encryption`, `compression` at line 1 column 75"},
      {head + R"(,"compression":{"algorithm":"zstd","level":"standard","x":1}})",
       "unknown field `x`, expected `algorithm` or `level` at line 1 column 124"},
      {head + R"(,"compression":{"algorithm":"zstd"}})", "missing field `level` at line 1 column 102"},
      {R"({"version":2.0,"machine_name":"PC","hash_algo":"blake3","created":"x"})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 14"},
      {R"({"version":-1,"machine_name":"PC","hash_algo":"blake3","created":"x"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"machine_name":"PC"})", "missing field `version` at line 1 column 21"},
  };
  for (const auto& c : cases) {
    auto r = record::from_json<RepoConfig>(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().text(), c.error) << c.doc;
  }
}

TEST(RepoConfigFile, ParsingRules) {
  auto with = [](auto&& change) {
    RepoConfig c = encrypted();
    change(c);
    return record::to_json(c);
  };
  const std::string unsafe = "unsupported or unsafe repo config config.json: ";
  struct Case {
    std::string doc;
    std::string text;
    std::optional<ErrorKind> kind;
  } cases[] = {
      {record::to_json(plain()), "ok", std::nullopt},
      {record::to_json(encrypted()), "ok", std::nullopt},
      {"{", "could not parse repo config config.json: EOF while parsing an object at line 1 column 1",
       ErrorKind::RepoCorrupt},
      {R"({"version":4,"machine_name":"PC","hash_algo":"blake3","created":"x","newer":true})",
       "repo config config.json uses repository format v4, which is newer than this BrightKeeper version supports",
       ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) { c.encryption->pack_format = 4; }),
       "repo config config.json uses pack format 4, which is newer than this BrightKeeper version supports",
       ErrorKind::NeedsUpdate},
      {R"({"version":3,"machine_name":"PC","hash_algo":"blake3","created":"2025-01-01T00:00:00Z","z":1})",
       "repo config config.json was written by a newer BrightKeeper: unknown field `z`, expected one of `version`, "
       "`machine_name`, `hash_algo`, `created`, `lineage_id`, `legacy_repo_ids`, `encryption`, `compression` at line 1 column 90",
       ErrorKind::NeedsUpdate},
      // Only a name the record does not know means a newer writer, not the words in a message.
      {R"({"version":"unknown field","machine_name":"PC","hash_algo":"blake3","created":"x"})",
       "could not parse repo config config.json: invalid type: string \"unknown field\", expected u32 at line 1 "
       "column 26",
       ErrorKind::RepoCorrupt},
      {R"({"version":4.0,"machine_name":"PC","hash_algo":"blake3","created":"x"})",
       "could not parse repo config config.json: invalid type: floating point `4.0`, expected u32 at line 1 column 14",
       ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.version = 0; }), unsafe + "repository format version 0 is invalid",
       ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.machine_name = "a:b"; }),
       unsafe + "repository machine name must be one safe portable path component", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.machine_name = "CON"; }), unsafe + "repository machine name is reserved by Windows",
       ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.hash_algo = "sha256"; }),
       unsafe + "repository hash algorithm sha256 is unsupported; expected blake3", ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) { c.created = "yesterday"; }),
       unsafe + "repository creation timestamp is not valid RFC3339", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.created = "1012-05-06T07:08:09Z"; }),
       unsafe + "repository creation timestamp is not valid RFC3339", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.lineage_id = "0123456789ABCDEF0123456789ABCDEF"; }),
       unsafe + "repository lineage id must be exactly 32 lowercase hexadecimal characters", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.legacy_repo_ids.assign(5, "DESKTOP-1::C:/x"); }),
       unsafe + "repository config contains too many legacy identities", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.legacy_repo_ids = {"OTHER::C:/x"}; }),
       unsafe + "repository legacy identity is not a safe path-derived identity", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.legacy_repo_ids = {"DESKTOP-1::" + std::string(1014, 'x')}; }),
       unsafe + "repository legacy identity is not a safe path-derived identity", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.compression.algorithm = "lz4"; }), unsafe + "unsupported compression algorithm lz4",
       ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) {
         c.compression = {"none", "fast"};
       }),
       unsafe + "unsupported compression level fast", ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) { c.version = 1; }),
       unsafe + "legacy repository formats cannot declare the current encryption block", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.encryption->enabled = false; }),
       unsafe + "repository encryption block is present but disabled", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.encryption->kdf = "scrypt"; }),
       unsafe + "unsupported encryption parameters (aead=xchacha20poly1305, kdf=scrypt, format=1)",
       ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) { c.encryption->pack_format = 1; }),
       unsafe + "newer storage format (pack format 1) is not supported", ErrorKind::NeedsUpdate},
      {with([](RepoConfig& c) { c.encryption->repo_id = "abc"; }),
       unsafe + "repository id must be exactly 32 lowercase hexadecimal characters", ErrorKind::RepoCorrupt},
      {with([](RepoConfig& c) { c.lineage_id = "ffffffffffffffffffffffffffffffff"; }),
       unsafe + "encrypted repository lineage id must match its encryption identity", ErrorKind::RepoCorrupt},
  };
  for (const auto& c : cases) {
    Outcome o = parse(c.doc);
    EXPECT_EQ(o.text, c.text) << c.doc;
    EXPECT_EQ(o.kind, c.kind) << c.doc;
  }
  // Four legacy identities, and one that is exactly the prefix, are accepted.
  EXPECT_EQ(parse(with([](RepoConfig& c) {
                    c.encryption.reset();
                    c.legacy_repo_ids = {"DESKTOP-1::", "cloud:DESKTOP-1::b/p", "DESKTOP-1::C:/a", "DESKTOP-1::C:/b"};
                  })).text,
            "ok");
}

TEST(RepoConfigFile, SizeLimit) {
  std::string doc = record::to_json(plain());
  doc.insert(doc.size() - 1, std::string(65536 - doc.size(), ' '));
  ASSERT_EQ(doc.size(), 65536u);
  EXPECT_EQ(parse(doc).text, "ok");
  doc.insert(doc.size() - 1, " ");
  EXPECT_EQ(parse(doc).text, "repo config config.json is too large");
  EXPECT_EQ(parse(doc).kind, std::nullopt);
}

TEST(RepoConfigFile, MachineNames) {
  for (const char* reserved : {"LPT1.backup", "con", "Aux .txt", "CLOCK$", "com9"})
    EXPECT_EQ(validate_machine_name(reserved).error().to_string(), "repository machine name is reserved by Windows")
        << reserved;
  for (const char* ok : {"COM0", "lpt10", "console", "PC-\xC3\xA9t\xC3\xA9", "a.b"})
    EXPECT_TRUE(validate_machine_name(ok).has_value()) << ok;
  for (std::string bad : {std::string("name."), std::string(" lead"), std::string("a:b"), std::string("a|b"),
                          std::string(241, 'x'), std::string(""), std::string("."), std::string("a\x7f"),
                          std::string("tab\tname"), std::string("\xC2\xA0nbsp")})
    EXPECT_EQ(validate_machine_name(bad).error().to_string(),
              "repository machine name must be one safe portable path component")
        << bad;
}

TEST(RepoConfigFile, LineageIdentity) {
  // Golden: the compact form of a plaintext document is hashed; it must never change.
  RepoConfig c = plain();
  EXPECT_EQ(record::to_json(c),
            R"({"version":3,"machine_name":"DESKTOP-1","hash_algo":"blake3","created":"2025-03-01T10:20:30.123+00:00","compression":{"algorithm":"zstd","level":"standard"}})");
  std::string id = repository_lineage_id(c).value();
  EXPECT_EQ(id, "945fd2c8a685b163c7dbb0fafd86ae81");
  RepoConfig v2 = c;
  v2.version = 2;
  EXPECT_EQ(repository_lineage_id(v2).value(), id);
  RepoConfig other = c;
  other.machine_name = "DESKTOP-2";
  EXPECT_NE(repository_lineage_id(other).value(), id);
  RepoConfig lineage = c;
  lineage.lineage_id = "ffffffffffffffffffffffffffffffff";
  EXPECT_EQ(repository_lineage_id(lineage).value(), *lineage.lineage_id);
  RepoConfig enc = encrypted();
  enc.lineage_id = "ffffffffffffffffffffffffffffffff";
  EXPECT_EQ(repository_lineage_id(enc).value(), kRepoId);
}

TEST(RepoConfigFile, WritesNewFilesOnly) {
  test::TempDir dir;
  auto context = test::make_test_context();
  auto path = dir / "config.json";
  ASSERT_TRUE(write_repo_config_file(platform::default_file_system(), path, encrypted()));
  std::string text = test::read_file(path);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(read_repo_config_file(*context, path).value(), encrypted());
  auto again = write_repo_config_file(platform::default_file_system(), path, plain());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "io error: The file exists. (os error 80)");
  EXPECT_EQ(test::read_file(path), text);
  RepoConfig bad = plain();
  bad.version = 0;
  EXPECT_FALSE(write_repo_config_file(platform::default_file_system(), dir / "other.json", bad));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.json"));
  auto missing = read_repo_config_file(*context, dir / "nope.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io_kind(IoKind::NotFound));
}

}  // namespace
}  // namespace bk::repo
