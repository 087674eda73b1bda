#include <gtest/gtest.h>

#include "engine/crypto/recovery_key.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

using test::counting_key;

TEST(RecoveryKey, TextShape) {
  for (std::uint8_t first : {0x00, 0x7F, 0xE0}) {
    std::string text(recovery_key_text(counting_key(first).span()).view());
    EXPECT_EQ(text.size(), 64u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % 5 == 4) {
        EXPECT_EQ(text[i], '-') << text;
      } else {
        EXPECT_NE(kRecoveryAlphabet.find(text[i]), std::string_view::npos) << text;
      }
    }
    EXPECT_EQ(text.find_first_of("ILOU"), std::string::npos);
  }
}

TEST(RecoveryKey, TypedFormsThatReadTheSame) {
  Key32 secret = counting_key(0xE0);
  const std::string grouped = "W3GY-5RZ4-WQKE-FT79-XBNY-SVFE-XZRF-3WQK-YKTZ-DXZR-Z7XF-QZ7X-ZVZG";
  const std::string symbols = "W3GY5RZ4WQKEFT79XBNYSVFEXZRF3WQKYKTZDXZRZ7XFQZ7XZVZG";
  ASSERT_EQ(group_recovery_key_text(symbols).view(), grouped);

  // A key whose symbols hold 0 and 1, to type them as O, o, I, l.
  Key32 zeros = counting_key(0);
  std::string zero_text(recovery_key_text(zeros.span()).view());
  std::string with_letters = zero_text;
  for (char& c : with_letters) {
    if (c == '0') c = 'O';
    else if (c == '1') c = 'l';
  }
  ASSERT_NE(with_letters, zero_text);

  struct Case {
    std::string typed;
    const Key32* expected;
  } cases[] = {
      {grouped, &secret},
      {symbols, &secret},
      {"w3gy 5rz4 wqke ft79 xbny svfe xzrf 3wqk yktz dxzr z7xf qz7x zvzg", &secret},
      {"W3GY-5RZ4-WQKE-FT79\nXBNY-SVFE-XZRF-3WQK\r\nYKTZ.DXZR_Z7XF/QZ7X ZVZG", &secret},
      {with_letters, &zeros},
      {"\u00a0" + zero_text + "\u2003", &zeros},  // Unicode spaces around it
  };
  for (const auto& c : cases) {
    auto decoded = normalise_recovery_key_text(c.typed);
    ASSERT_TRUE(decoded) << c.typed;
    ASSERT_EQ(decoded->size(), 32u) << c.typed;
    EXPECT_TRUE(Key32(std::span<const std::uint8_t, 32>(decoded->data(), 32)) == *c.expected) << c.typed;
  }
}

TEST(RecoveryKey, RefusedTexts) {
  const std::string symbols = "W3GY5RZ4WQKEFT79XBNYSVFEXZRF3WQKYKTZDXZRZ7XFQZ7XZVZG";
  std::string with_u = symbols;
  with_u[3] = 'U';
  std::string trailing_bit = symbols;
  trailing_bit.back() = 'Z';  // the last symbol's four padding bits set
  for (const std::string& text : {with_u, trailing_bit, symbols.substr(0, 51), std::string("\u00c9") + symbols}) {
    EXPECT_FALSE(normalise_recovery_key_text(text)) << text;
  }
}

TEST(RecoveryKey, FullUpperCasingOfSpecialLetters) {
  // "ß" upper-cases to "SS" and the "st" ligature to "ST": both are symbols.
  auto sharp_s = normalise_recovery_key_text("\u00dfAG");
  auto plain = normalise_recovery_key_text("SSAG");
  ASSERT_TRUE(sharp_s && plain);
  EXPECT_EQ(*sharp_s, *plain);
  auto ligature = normalise_recovery_key_text("\ufb060G");
  ASSERT_TRUE(ligature);
  EXPECT_EQ(*ligature, *normalise_recovery_key_text("ST0G"));
}

}  // namespace
}  // namespace bk::crypto
