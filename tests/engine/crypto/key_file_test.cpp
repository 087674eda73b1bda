#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/crypto/key_file.hpp"
#include "engine/crypto/key_mirror_record.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/record/record.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

const std::string kSalt(32, 'a');
const std::string kWrapped(154, 'b');

std::string passphrase_slot(std::string_view extra = "", std::string salt = kSalt, std::uint64_t m = 65536,
                            std::uint64_t t = 3, std::uint64_t p = 1) {
  return fmt::format(R"({{"type":"passphrase","salt":"{}","m_cost":{},"t_cost":{},"p_cost":{},"wrapped_mk":"{}"{}}})",
                     salt, m, t, p, kWrapped, extra);
}
std::string recovery_slot(std::string_view extra = "", std::string salt = kSalt) {
  return fmt::format(R"({{"type":"recovery_key","salt":"{}","wrapped_mk":"{}"{}}})", salt, kWrapped, extra);
}
std::string file_of(std::initializer_list<std::string> slots) {
  std::string out = R"({"slots":[)";
  bool first = true;
  for (const auto& s : slots) {
    if (!first) out += ",";
    out += s;
    first = false;
  }
  return out + "]}";
}

std::string error_of(std::string_view text) {
  auto file = parse_key_file(text);
  return file ? std::string("ok") : file.error().to_string();
}

TEST(KeyFile, ChecksInOrder) {
  const std::string count = "keys.json must contain exactly one passphrase slot and one recovery slot";
  const std::string argon = "keys.json contains unsupported or unsafe Argon2 parameters";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {file_of({passphrase_slot(), recovery_slot()}), "ok"},
      {file_of({recovery_slot(), passphrase_slot()}), "ok"},
      {R"({"slots":[]})", count},
      {file_of({passphrase_slot(), recovery_slot(), recovery_slot()}), count},
      {file_of({passphrase_slot(), passphrase_slot()}), count},
      {file_of({passphrase_slot("", std::string(32, 'A')), recovery_slot()}),
       "keys.json passphrase salt is not canonical lowercase hexadecimal data"},
      {file_of({passphrase_slot(), recovery_slot("", std::string(31, 'a'))}),
       "keys.json recovery salt is not canonical lowercase hexadecimal data"},
      {file_of({passphrase_slot("", kSalt, 262144, 10, 1), recovery_slot()}), "ok"},
      {file_of({passphrase_slot("", kSalt, 8, 1, 1), recovery_slot()}), "ok"},
      {file_of({passphrase_slot("", kSalt, 262145, 3, 1), recovery_slot()}), argon},
      {file_of({passphrase_slot("", kSalt, 7, 3, 1), recovery_slot()}), argon},
      {file_of({passphrase_slot("", kSalt, 65536, 11, 1), recovery_slot()}), argon},
      {file_of({passphrase_slot("", kSalt, 65536, 0, 1), recovery_slot()}), argon},
      {file_of({passphrase_slot("", kSalt, 65536, 3, 2), recovery_slot()}), argon},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

TEST(KeyFile, UnknownMembersAndVariantsMeanANewerWriter) {
  const std::string newer = "keys.json was written by a newer BrightKeeper: ";
  const std::string texts[] = {
      file_of({passphrase_slot(R"(,"hint":"x")"), recovery_slot()}),
      file_of({passphrase_slot(), recovery_slot(R"(,"m_cost":5)")}),
      R"({"slots":[],"comment":"x"})",
      file_of({passphrase_slot(), R"({"type":"hardware_token","salt":"x"})"}),
      file_of({passphrase_slot(), R"({"type":"Passphrase"})"}),
  };
  for (const auto& text : texts) {
    auto file = parse_key_file(text);
    ASSERT_FALSE(file) << text;
    EXPECT_TRUE(file.error().is_user(ErrorKind::NeedsUpdate)) << file.error().to_string();
    EXPECT_TRUE(file.error().to_string().starts_with(newer)) << file.error().to_string();
    auto parsed = record::from_json_value<KeyFile>(nlohmann::json::parse(text));
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(is_newer_writer_error(parsed.error())) << parsed.error().to_string();
  }
  auto file = parse_key_file(R"({"slots":[],"comment":"x"})");
  EXPECT_EQ(file.error().to_string(), newer + "unknown field `comment`, expected `slots` at line 1 column 21");
  file = parse_key_file(file_of({passphrase_slot(), R"({"type":"Passphrase"})"}));
  EXPECT_NE(file.error().to_string().find("unknown variant `Passphrase`, expected `passphrase` or `recovery_key`"),
            std::string::npos);
}

TEST(KeyFile, OtherReadingFailuresAreJsonErrors) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"slots":null})", "invalid type: null, expected a sequence"},
      {R"({"slots":[{"salt":"x"}]})", "missing field `type`"},
      {file_of({R"({"type":"recovery_key","salt":"a"})"}), "missing field `wrapped_mk`"},
      {file_of({R"({"type":"recovery_key","salt":"a","salt":"b","wrapped_mk":"c"})"}), "duplicate field `salt`"},
      {file_of({passphrase_slot("", kSalt, 4294967296)}), "invalid value: integer `4294967296`, expected u32"},
      {file_of({passphrase_slot(), recovery_slot()}) + " x", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto file = parse_key_file(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error().which(), EngineError::Case::Json) << file.error().to_string();
    EXPECT_NE(file.error().to_string().find(c.message), std::string::npos) << file.error().to_string();
  }
}

TEST(KeyFile, ArrayFormsAndTagAnywhere) {
  const std::string pass = fmt::format(R"(["passphrase","{}",65536,3,1,"{}"])", kSalt, kWrapped);
  const std::string rec = fmt::format(R"(["recovery_key","{}","{}"])", kSalt, kWrapped);
  const std::string tag_last = fmt::format(R"({{"salt":"{}","wrapped_mk":"{}","type":"recovery_key"}})", kSalt, kWrapped);
  auto object_form = parse_key_file(file_of({passphrase_slot(), recovery_slot()}));
  ASSERT_TRUE(object_form);
  for (const std::string& text : {"[[" + pass + "," + rec + "]]", file_of({pass, tag_last})}) {
    auto file = parse_key_file(text);
    ASSERT_TRUE(file) << text << ": " << file.error().to_string();
    EXPECT_EQ(*file, *object_form);
    auto parsed = record::from_json_value<KeyFile>(nlohmann::json::parse(text));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(*parsed, *object_form);
  }
  auto short_array = parse_key_file(fmt::format(R"({{"slots":[["recovery_key","{}"]]}})", kSalt));
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().to_string().find(
                "invalid length 1, expected struct variant KeySlot::RecoveryKey with 2 elements"),
            std::string::npos)
      << short_array.error().to_string();
}

TEST(KeyFile, WrittenFormAndDigest) {
  KeyFile file = parse_key_file(file_of({passphrase_slot(), recovery_slot()})).value();
  std::string compact = record::to_json(file);
  EXPECT_EQ(compact, file_of({passphrase_slot(), recovery_slot()}));
  EXPECT_EQ(key_file_digest(file), to_hex(Blake3::hash(compact)));
  std::string pretty = key_file_text(file);
  EXPECT_TRUE(pretty.starts_with("{\n  \"slots\": [\n    {\n      \"type\": \"passphrase\",\n")) << pretty;
  EXPECT_NE(pretty.back(), '\n');
  auto parsed = record::from_json_value<KeyFile>(record::to_json_value(file));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, file);
}

TEST(KeyMirror, AcceptanceRules) {
  KeyFile keys = parse_key_file(file_of({passphrase_slot(), recovery_slot()})).value();
  KeyMirror mirror = make_key_mirror(keys, nullptr);
  std::string text = key_mirror_text(mirror);
  ASSERT_TRUE(accepted_key_mirror(text));
  EXPECT_EQ(text.find("previous_digest"), std::string::npos);

  KeyFile older = keys;
  older.slots[0].salt = std::string(32, 'c');
  KeyMirror ahead = make_key_mirror(keys, &older);
  ASSERT_TRUE(ahead.previous_digest);
  EXPECT_EQ(*ahead.previous_digest, key_file_digest(older));
  EXPECT_EQ(accepted_key_mirror(key_mirror_text(ahead))->previous_digest, ahead.previous_digest);

  auto edited = nlohmann::ordered_json::parse(text);
  edited["keys"]["slots"][0]["salt"] = std::string(32, 'd');
  EXPECT_FALSE(accepted_key_mirror(edited.dump()));
  auto format2 = nlohmann::ordered_json::parse(text);
  format2["format"] = 2;
  EXPECT_FALSE(accepted_key_mirror(format2.dump()));
  auto extra_top = nlohmann::ordered_json::parse(text);
  extra_top["note"] = "kept by a newer program";
  EXPECT_TRUE(accepted_key_mirror(extra_top.dump()));
  auto extra_inner = nlohmann::ordered_json::parse(text);
  extra_inner["keys"]["note"] = "x";
  EXPECT_FALSE(accepted_key_mirror(extra_inner.dump()));
  auto null_previous = nlohmann::ordered_json::parse(text);
  null_previous["previous_digest"] = nullptr;
  EXPECT_FALSE(accepted_key_mirror(null_previous.dump())->previous_digest);

  auto three = record::from_json<KeyMirror>(R"([1,"d",null])");
  ASSERT_FALSE(three);
  EXPECT_NE(three.error().to_string().find("invalid length 3, expected struct KeyMirror with 4 elements"),
            std::string::npos)
      << three.error().to_string();
  auto no_keys = record::from_json<KeyMirror>(R"({"format":1,"digest":"d"})");
  ASSERT_FALSE(no_keys);
  EXPECT_NE(no_keys.error().to_string().find("missing field `keys`"), std::string::npos);
}

TEST(NewKeyFile, ShapeAndRealCost) {
  auto made = create_key_file("twelve chars", kNewSlotCost);
  ASSERT_TRUE(made) << made.error().to_string();
  ASSERT_EQ(made->file.slots.size(), 2u);
  const KeySlot& pass = made->file.slots[0];
  EXPECT_EQ(pass.type, SlotType::Passphrase);
  EXPECT_EQ(pass.m_cost, 65536u);
  EXPECT_EQ(pass.t_cost, 3u);
  EXPECT_EQ(pass.p_cost, 1u);
  EXPECT_EQ(made->file.slots[1].type, SlotType::RecoveryKey);
  for (const auto& slot : made->file.slots) {
    EXPECT_EQ(slot.salt.size(), 32u);
    EXPECT_EQ(slot.wrapped_mk.size(), 154u);
  }
  EXPECT_TRUE(check_key_file(made->file));
  EXPECT_EQ(made->recovery_key.size(), 64u);
}

TEST(NewKeyFile, PassphraseLengthCountsUtf16Units) {
  auto short_one = create_key_file("eleven char", bk::test::test_slot_cost());
  ASSERT_FALSE(short_one);
  EXPECT_TRUE(short_one.error().is_user(ErrorKind::InvalidRequest));
  EXPECT_EQ(short_one.error().to_string(), "Use a passphrase of 12 or more characters.");
  // Six characters outside the Basic Multilingual Plane are twelve units.
  EXPECT_TRUE(
      create_key_file("\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511", bk::test::test_slot_cost()));
}

}  // namespace
}  // namespace bk::crypto
