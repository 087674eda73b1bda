#include "engine/crypto/key_file.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/record/record.hpp"

namespace bk::crypto {
namespace {

using record::JsonReader;

constexpr std::string_view kSlotCountText = "keys.json must contain exactly one passphrase slot and one recovery slot";
constexpr std::string_view kUnsafeArgon2Text = "keys.json contains unsupported or unsafe Argon2 parameters";

const std::vector<std::string_view>& variant_names() {
  static const std::vector<std::string_view> names{"passphrase", "recovery_key"};
  return names;
}
const std::vector<std::string_view>& fields_of(SlotType type) {
  static const std::vector<std::string_view> passphrase{"salt", "m_cost", "t_cost", "p_cost", "wrapped_mk"};
  static const std::vector<std::string_view> recovery{"salt", "wrapped_mk"};
  return type == SlotType::Passphrase ? passphrase : recovery;
}
std::string_view array_phrase(SlotType type) {
  return type == SlotType::Passphrase ? "struct variant KeySlot::Passphrase with 5 elements"
                                      : "struct variant KeySlot::RecoveryKey with 2 elements";
}

std::optional<SlotType> slot_type_named(std::string_view name) {
  if (name == "passphrase") return SlotType::Passphrase;
  if (name == "recovery_key") return SlotType::RecoveryKey;
  return std::nullopt;
}
std::string unknown_variant(std::string_view name) {
  return fmt::format("unknown variant `{}`, expected {}", name, record::expected_list(variant_names()));
}

// The members of an object form, gathered before the tag is known (the tag may
// come anywhere among them).
enum Member : std::size_t { kType, kSalt, kMCost, kTCost, kPCost, kWrapped, kMemberCount };
constexpr std::array<std::string_view, kMemberCount> kMemberNames{"type", "salt", "m_cost", "t_cost", "p_cost",
                                                                  "wrapped_mk"};

std::optional<std::size_t> member_index(std::string_view key) {
  for (std::size_t i = 0; i < kMemberCount; ++i)
    if (kMemberNames[i] == key) return i;
  return std::nullopt;
}

struct Gathered {
  std::string tag;
  bool seen[kMemberCount] = {};
  std::vector<std::string> order;  // every key in document order (known or not)
};

struct SlotFailure {
  std::string message;
  ErrorCode code = ErrorCode::Corruption;
};

// The failure for the gathered members, or nothing; fills `out`.
std::optional<SlotFailure> settle(const Gathered& g, KeySlot& out) {
  if (!g.seen[kType]) return SlotFailure{"missing field `type`"};
  auto type = slot_type_named(g.tag);
  if (!type) return SlotFailure{unknown_variant(g.tag), ErrorCode::UnknownName};
  out.type = *type;
  const auto& allowed = fields_of(*type);
  for (const auto& key : g.order) {
    if (key == "type") continue;
    bool ok = false;
    for (auto a : allowed) ok = ok || a == key;
    if (!ok)
      return SlotFailure{fmt::format("unknown field `{}`, expected {}", key, record::expected_list(allowed)),
                         ErrorCode::UnknownName};
  }
  for (auto a : allowed)
    if (!g.seen[*member_index(a)]) return SlotFailure{fmt::format("missing field `{}`", a)};
  if (*type == SlotType::RecoveryKey) out.m_cost = out.t_cost = out.p_cost = 0;
  return std::nullopt;
}

void write_slot(record::JsonWriter& w, const KeySlot& slot) {
  w.begin_object();
  w.key("type");
  w.string(slot.type == SlotType::Passphrase ? "passphrase" : "recovery_key");
  w.key("salt");
  w.string(slot.salt);
  if (slot.type == SlotType::Passphrase) {
    w.key("m_cost");
    w.u64(slot.m_cost);
    w.key("t_cost");
    w.u64(slot.t_cost);
    w.key("p_cost");
    w.u64(slot.p_cost);
  }
  w.key("wrapped_mk");
  w.string(slot.wrapped_mk);
  w.end_object();
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading text

void KeySlotCodec::read(JsonReader& r, KeySlot& out) {
  using record::Codec;
  auto read_member = [&](std::size_t member) {
    switch (member) {
      case kSalt: Codec<std::string>::read(r, out.salt); break;
      case kMCost: Codec<std::uint32_t>::read(r, out.m_cost); break;
      case kTCost: Codec<std::uint32_t>::read(r, out.t_cost); break;
      case kPCost: Codec<std::uint32_t>::read(r, out.p_cost); break;
      case kWrapped: Codec<std::string>::read(r, out.wrapped_mk); break;
      default: break;
    }
  };
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(record::Syntax::EofWhileParsingValue);
  if (c == '{') {
    r.enter_nested();
    r.eat();
    Gathered g;
    bool first = true;
    while (r.has_next_key(first)) {
      r.eat();
      std::string key(r.parse_str());
      r.parse_object_colon();
      auto index = member_index(key);
      if (index && g.seen[*index]) {
        r.settle_map_for_failure();
        r.fail_data(fmt::format("duplicate field `{}`", key));
      }
      if (!index) {
        r.ignore_value();
      } else {
        if (*index == kType) {
          if (r.peek_ws() != '"') r.fail_invalid_type("variant identifier");
          r.eat();
          g.tag.assign(r.parse_str());
        } else {
          read_member(*index);
        }
        g.seen[*index] = true;
      }
      g.order.push_back(std::move(key));
    }
    if (auto bad = settle(g, out)) {
      r.settle_map_for_failure();
      r.fail_data(std::move(bad->message), bad->code);
    }
    r.leave_nested();
    r.end_map();
    return;
  }
  if (c == '[') {
    r.enter_nested();
    r.eat();
    bool first = true;
    if (!r.has_next_element(first)) {
      r.settle_seq_for_failure();
      r.fail_data("invalid length 0, expected internally tagged enum KeySlot");
    }
    if (r.peek_ws() != '"') r.fail_invalid_type("variant identifier");
    r.eat();
    std::string tag(r.parse_str());
    auto type = slot_type_named(tag);
    if (!type) r.fail_data(unknown_variant(tag), ErrorCode::UnknownName);
    out.type = *type;
    const auto& fields = fields_of(*type);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!r.has_next_element(first)) {
        r.settle_seq_for_failure();
        r.fail_data(fmt::format("invalid length {}, expected {}", i, array_phrase(*type)));
      }
      read_member(*member_index(fields[i]));
    }
    r.leave_nested();
    r.end_seq();
    return;
  }
  r.fail_invalid_type("internally tagged enum KeySlot");
}

// ---------------------------------------------------------------------------
// Reading a parsed value

void KeySlotCodec::read_parsed(const nlohmann::json& v, KeySlot& out) {
  using record::Codec;
  using record::fail_value;
  auto read_member = [&](std::size_t member, const nlohmann::json& value) {
    switch (member) {
      case kSalt: Codec<std::string>::read_value(value, out.salt); break;
      case kMCost: Codec<std::uint32_t>::read_value(value, out.m_cost); break;
      case kTCost: Codec<std::uint32_t>::read_value(value, out.t_cost); break;
      case kPCost: Codec<std::uint32_t>::read_value(value, out.p_cost); break;
      case kWrapped: Codec<std::string>::read_value(value, out.wrapped_mk); break;
      default: break;
    }
  };
  if (v.is_object()) {
    Gathered g;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto index = member_index(it.key());
      if (index) {
        if (*index == kType) {
          if (!it.value().is_string()) record::fail_value_type(it.value(), "variant identifier");
          g.tag = it.value().get<std::string>();
        } else {
          read_member(*index, it.value());
        }
        g.seen[*index] = true;
      }
      g.order.push_back(it.key());
    }
    if (auto bad = settle(g, out)) fail_value(std::move(bad->message), bad->code);
    return;
  }
  if (v.is_array()) {
    if (v.empty()) fail_value("invalid length 0, expected internally tagged enum KeySlot");
    if (!v[0].is_string()) record::fail_value_type(v[0], "variant identifier");
    auto tag = v[0].get<std::string>();
    auto type = slot_type_named(tag);
    if (!type) fail_value(unknown_variant(tag), ErrorCode::UnknownName);
    out.type = *type;
    const auto& fields = fields_of(*type);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i + 1 >= v.size()) fail_value(fmt::format("invalid length {}, expected {}", i, array_phrase(*type)));
      read_member(*member_index(fields[i]), v[i + 1]);
    }
    if (v.size() > fields.size() + 1)
      fail_value(fmt::format("invalid length {}, expected {}", v.size() - 1, array_phrase(*type)));
    return;
  }
  record::fail_value_type(v, "internally tagged enum KeySlot");
}

void KeySlotCodec::write(record::JsonWriter& w, const KeySlot& slot) { write_slot(w, slot); }

nlohmann::json KeySlotCodec::to_value(const KeySlot& slot) {
  std::string text;
  record::JsonWriter w(text);
  write_slot(w, slot);
  return nlohmann::json::parse(text);
}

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
