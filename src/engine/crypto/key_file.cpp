#include "engine/crypto/key_file.hpp"

#include <fmt/format.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/record/record.hpp"
#include "engine/record/tagged.hpp"

namespace bk::crypto {
namespace {

constexpr std::string_view kSlotCountText = "keys.json must contain exactly one passphrase slot and one recovery slot";
constexpr std::string_view kUnsafeArgon2Text = "keys.json contains unsupported or unsafe Argon2 parameters";

}  // namespace

// ---------------------------------------------------------------------------
// Stored form

auto describe(record::tag<KeySlot>) {
  using namespace bk::record;
  using S = KeySlot;
  return tagged<S>("KeySlot", &S::type, internal_tag("type"),
                   variant("passphrase", SlotType::Passphrase,
                           record<S>("variant KeySlot::Passphrase", field("salt", &S::salt),
                                     field("m_cost", &S::m_cost), field("t_cost", &S::t_cost),
                                     field("p_cost", &S::p_cost), field("wrapped_mk", &S::wrapped_mk))
                               .refuse_unknown_keys()),
                   variant("recovery_key", SlotType::RecoveryKey,
                           record<S>("variant KeySlot::RecoveryKey", field("salt", &S::salt),
                                     field("wrapped_mk", &S::wrapped_mk))
                               .refuse_unknown_keys()));
}

auto describe(record::tag<KeyFile>) {
  using namespace bk::record;
  return record<KeyFile>("KeyFile", field("slots", &KeyFile::slots)).refuse_unknown_keys();
}

const record::RecordCodec<KeySlot>& record_codec(record::tag<KeySlot>) { return record::described_codec<KeySlot>(); }
const record::RecordCodec<KeyFile>& record_codec(record::tag<KeyFile>) { return record::described_codec<KeyFile>(); }

// ---------------------------------------------------------------------------
// Rules

Status check_key_file(const KeyFile& file) {
  if (file.slots.size() != 2) return fail_other(std::string(kSlotCountText));
  auto hex_of_length = [](const std::string& text, std::size_t length) {
    return text.size() == length && is_lower_hex(text);
  };
  auto not_hex = [](std::string_view label) {
    return fail_other(fmt::format("keys.json {} is not canonical lowercase hexadecimal data", label));
  };
  for (const auto& slot : file.slots) {
    bool passphrase = slot.type == SlotType::Passphrase;
    if (!hex_of_length(slot.salt, 32)) return not_hex(passphrase ? "passphrase salt" : "recovery salt");
    if (!hex_of_length(slot.wrapped_mk, 154)) return not_hex("wrapped master key");
    if (passphrase && (slot.m_cost < 8 || slot.m_cost > 262144 || slot.t_cost < 1 || slot.t_cost > 10 ||
                       slot.p_cost != 1))
      return fail_other(std::string(kUnsafeArgon2Text));
  }
  if (file.slots[0].type == file.slots[1].type) return fail_other(std::string(kSlotCountText));
  return {};
}

// ---------------------------------------------------------------------------
// Reading and writing whole files

bool is_newer_writer_error(const EngineError& error) { return error.is(ErrorCode::UnknownName); }

EngineError newer_writer_or_json_error(EngineError error, std::string_view label) {
  if (!is_newer_writer_error(error)) return error;
  return EngineError::user(ErrorKind::NeedsUpdate,
                           fmt::format("{} was written by a newer BrightKeeper: {}", label, error.text()));
}

Result<KeyFile> read_key_file_record(std::string_view bytes) { return record::from_json<KeyFile>(bytes); }

Result<KeyFile> parse_key_file(std::string_view bytes) {
  auto file = read_key_file_record(bytes);
  if (!file) return fail(newer_writer_or_json_error(std::move(file).error(), "keys.json"));
  BK_TRY_VOID(check_key_file(*file));
  return file;
}

std::string key_file_text(const KeyFile& file) { return record::to_json_pretty(file); }

std::string key_file_digest(const KeyFile& file) { return to_hex(Blake3::hash(record::to_json(file))); }

}  // namespace bk::crypto
