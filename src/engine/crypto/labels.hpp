#pragma once
// The fixed texts that every key of an encrypted repository depends on. They
// are part of the stored format: changing any of them makes every existing
// repository unreadable, so they never change.

#include <string_view>

namespace bk::crypto::labels {

// BLAKE3 key-derivation contexts of the two working keys (19 and 20 bytes).
inline constexpr std::string_view kObjectKeyContext = "brightkeeper:obj:v1";
inline constexpr std::string_view kNameKeyContext = "brightkeeper:name:v1";
// Associated data of every wrapped master key (23 bytes).
inline constexpr std::string_view kKeySlotAad = "brightkeeper:keyslot:v1";
// BLAKE3 key-derivation context of a recovery slot's wrapping key (24 bytes).
inline constexpr std::string_view kRecoveryContext = "brightkeeper:recovery:v1";
// Leads the input of a setup's recovery digest: these 30 characters and a zero byte.
inline constexpr std::string_view kSetupRecoveryLabel = "brightkeeper:setup-recovery:v1";

// Associated data of repository objects: "{repo_id}|{kind word}|v1".
inline constexpr std::string_view kAadSeparator = "|";
inline constexpr std::string_view kAadVersion = "v1";

static_assert(kObjectKeyContext.size() == 19);
static_assert(kNameKeyContext.size() == 20);
static_assert(kKeySlotAad.size() == 23);
static_assert(kRecoveryContext.size() == 24);
static_assert(kSetupRecoveryLabel.size() == 30);

}  // namespace bk::crypto::labels
