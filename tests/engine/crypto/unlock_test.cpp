#include <gtest/gtest.h>

#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/recovery_key.hpp"
#include "engine/crypto/unlock.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

using test::bytes_of;

constexpr std::string_view kComposed = "caf\u00e9 au lait, please";
constexpr std::string_view kDecomposed = "cafe\u0301 au lait, please";

struct Made {
  KeyFile file;
  std::string recovery;
  Key32 master;
};

Made make(std::string_view passphrase, std::optional<std::span<const std::uint8_t>> setup = std::nullopt) {
  auto created = create_key_file(passphrase, bk::test::test_slot_cost(), setup);
  EXPECT_TRUE(created) << created.error().to_string();
  auto master = unlock_key_file(created->file, passphrase);
  EXPECT_TRUE(master);
  return Made{created->file, std::string(created->recovery_key.view()), std::move(*master)};
}

std::string lower_spaced(std::string text) {
  for (char& c : text) {
    if (c == '-') c = ' ';
    else c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool opens_to(const KeyFile& file, std::string_view secret, const Key32& expected) {
  auto master = unlock_key_file(file, secret);
  return master && *master == expected;
}

TEST(Unlock, AccentsInEitherFormAndLooselyTypedRecoveryKeys) {
  for (auto [set, typed] : {std::pair{kComposed, kDecomposed}, std::pair{kDecomposed, kComposed}}) {
    Made m = make(set);
    EXPECT_TRUE(opens_to(m.file, typed, m.master));
    EXPECT_TRUE(opens_to(m.file, set, m.master));
    EXPECT_TRUE(opens_to(m.file, lower_spaced(m.recovery), m.master));
    std::string no_separators = m.recovery;
    std::erase(no_separators, '-');
    EXPECT_TRUE(opens_to(m.file, no_separators, m.master));
  }
}

TEST(Unlock, WrongSecrets) {
  Made m = make(kComposed);
  std::string one_symbol_off = m.recovery;
  one_symbol_off[0] = one_symbol_off[0] == 'A' ? 'B' : 'A';
  for (std::string_view wrong : {std::string_view("cafe au lait, please"), std::string_view(one_symbol_off),
                                 std::string_view("")}) {
    auto master = unlock_key_file(m.file, wrong);
    ASSERT_FALSE(master);
    EXPECT_TRUE(master.error().is_user(ErrorKind::InvalidSecret));
    EXPECT_EQ(master.error().to_string(), "incorrect passphrase or recovery key");
  }
  auto with_passphrase = unlock_key_file_with_recovery_key(m.file, kComposed);
  ASSERT_FALSE(with_passphrase);
  EXPECT_TRUE(with_passphrase.error().is_user(ErrorKind::InvalidSecret));
  EXPECT_EQ(with_passphrase.error().to_string(), "incorrect recovery key");
  auto with_recovery = unlock_key_file_with_recovery_key(m.file, lower_spaced(m.recovery));
  ASSERT_TRUE(with_recovery);
  EXPECT_TRUE(*with_recovery == m.master);
}

TEST(Unlock, PassphraseChangeKeepsRecoveryKeyAndSlotPosition) {
  Made m = make(kComposed);
  std::reverse(m.file.slots.begin(), m.file.slots.end());  // recovery slot first
  KeyFile before = m.file;

  auto too_short = change_passphrase(m.file, kComposed, "short", bk::test::test_slot_cost());
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error().to_string(), "Use a passphrase of 12 or more characters.");
  auto wrong_current = change_passphrase(m.file, "not the passphrase", "a new passphrase", bk::test::test_slot_cost());
  ASSERT_FALSE(wrong_current);
  EXPECT_TRUE(wrong_current.error().is_user(ErrorKind::InvalidSecret));
  EXPECT_EQ(m.file, before);

  ASSERT_TRUE(change_passphrase(m.file, m.recovery, "a new passphrase",
                                bk::test::test_slot_cost()));  // the recovery key may authorise it
  EXPECT_EQ(m.file.slots[1].type, SlotType::Passphrase);
  EXPECT_EQ(m.file.slots[0], before.slots[0]);
  EXPECT_FALSE(opens_to(m.file, kComposed, m.master));
  EXPECT_TRUE(opens_to(m.file, "a new passphrase", m.master));
  EXPECT_TRUE(opens_to(m.file, m.recovery, m.master));
}

TEST(Unlock, ReplacingTheRecoveryKey) {
  Made m = make(kComposed);
  auto fresh = replace_recovery_key(m.file, kComposed);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(opens_to(m.file, m.recovery, m.master));
  EXPECT_TRUE(opens_to(m.file, fresh->view(), m.master));
  EXPECT_TRUE(opens_to(m.file, kComposed, m.master));

  // With setup data the recovery key is the same every time.
  auto setup = bytes_of("claim 7");
  auto first = replace_recovery_key(m.file, kComposed, std::span<const std::uint8_t>(setup));
  auto second = replace_recovery_key(m.file, kComposed, std::span<const std::uint8_t>(setup));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->view(), second->view());
  auto other = bytes_of("claim 8");
  EXPECT_NE(replace_recovery_key(m.file, kComposed, std::span<const std::uint8_t>(other))->view(), first->view());
}

TEST(Unlock, ResetFromAKnownMasterKey) {
  Made m = make(kComposed);
  std::reverse(m.file.slots.begin(), m.file.slots.end());
  auto recovery = reset_key_slots(m.file, m.master, "another passphrase", bk::test::test_slot_cost());
  ASSERT_TRUE(recovery);
  ASSERT_EQ(m.file.slots.size(), 2u);
  EXPECT_EQ(m.file.slots[0].type, SlotType::Passphrase);
  EXPECT_EQ(m.file.slots[1].type, SlotType::RecoveryKey);
  EXPECT_TRUE(opens_to(m.file, "another passphrase", m.master));
  EXPECT_TRUE(opens_to(m.file, recovery->view(), m.master));
  EXPECT_FALSE(opens_to(m.file, kComposed, m.master));
}

TEST(Unlock, PendingSetupKeys) {
  auto setup = bytes_of("operation claim 1");
  Made m = make(kComposed, std::span<const std::uint8_t>(setup));
  auto checked = check_pending_setup_keys(m.file, kComposed, setup);
  ASSERT_TRUE(checked) << checked.error().to_string();
  EXPECT_TRUE(checked->master_key == m.master);
  EXPECT_EQ(checked->recovery_key.view(), m.recovery);
  EXPECT_EQ(verify_setup_recovery_key(m.file, m.master, setup)->view(), m.recovery);

  auto other = bytes_of("operation claim 2");
  auto mismatch = check_pending_setup_keys(m.file, kComposed, other);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(), "pending setup key metadata does not match this operation claim");
  EXPECT_FALSE(verify_setup_recovery_key(m.file, m.master, other));

  ASSERT_TRUE(replace_recovery_key(m.file, kComposed));  // an ordinary recovery key now
  EXPECT_FALSE(verify_setup_recovery_key(m.file, m.master, setup));
}

TEST(Unlock, StoredSlotCostIsUsed) {
  Made m = make(kComposed);
  ASSERT_EQ(m.file.slots[0].m_cost, 8u);  // the cheap test cost, not the real one new slots get
  EXPECT_TRUE(opens_to(m.file, kComposed, m.master));
  m.file.slots[0].t_cost = 2;
  EXPECT_FALSE(opens_to(m.file, kComposed, m.master));
}

}  // namespace
}  // namespace bk::crypto
