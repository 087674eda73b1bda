#pragma once
// The key file `keys.json` of an encrypted repository: exactly one passphrase
// slot and one recovery slot, each holding the 32-byte master key sealed under
// a key that only the slot's secret rebuilds. Members other than those below
// are refused at every level (a file written by a newer program is never
// rewritten by this one).
//
//   {"slots": [
//     {"type": "passphrase", "salt": hex16, "m_cost": u32, "t_cost": u32, "p_cost": u32, "wrapped_mk": hex77},
//     {"type": "recovery_key", "salt": hex16, "wrapped_mk": hex77}]}
//
// The slot's "type" may stand anywhere among its members. A slot also reads
// from the array form [tag, values...], and the file from [slots]; only the
// object forms are written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::crypto {

inline constexpr std::size_t kKeyFileMaxBytes = 65536;

enum class SlotType : std::uint8_t { Passphrase, RecoveryKey };

struct KeySlot {
  SlotType type = SlotType::Passphrase;
  std::string salt;           // 16 bytes as 32 lowercase hexadecimal characters
  std::uint32_t m_cost = 0;   // passphrase slots: Argon2id memory in KiB
  std::uint32_t t_cost = 0;   //                   passes
  std::uint32_t p_cost = 0;   //                   lanes
  std::string wrapped_mk;     // sealed master key, 77 bytes as 154 hexadecimal characters

  bool operator==(const KeySlot&) const = default;
};

struct KeyFile {
  std::vector<KeySlot> slots;
  bool operator==(const KeyFile&) const = default;
};

const record::RecordCodec<KeySlot>& record_codec(record::tag<KeySlot>);
const record::RecordCodec<KeyFile>& record_codec(record::tag<KeyFile>);

// The rules every key file passes before it is used or stored, in this order:
// exactly two slots; each slot's salt (32) and wrapped key (154) are lowercase
// hexadecimal of their length, and a passphrase slot's cost lies in m 8-262144,
// t 1-10, p 1; one slot of each kind.
Status check_key_file(const KeyFile& file);

// Reads the bytes of a key file (only white space may follow the value) and
// checks it. A member or slot type this program does not know gives
// `NeedsUpdate` "keys.json was written by a newer BrightKeeper: ..."; other
// reading failures are JSON errors.
Result<KeyFile> parse_key_file(std::string_view bytes);
// Reading only, without the newer-writer translation and the checks.
Result<KeyFile> read_key_file_record(std::string_view bytes);

// The stored form: pretty JSON, two-space indentation, no final line break.
std::string key_file_text(const KeyFile& file);
// The key-file digest: BLAKE3 of the compact JSON form, 64 lowercase hexadecimal characters.
std::string key_file_digest(const KeyFile& file);

// True for a reading error that names an unknown member or variant.
bool is_newer_writer_error(const EngineError& error);
// `NeedsUpdate` "{label} was written by a newer BrightKeeper: {message}" for
// such an error, the error itself otherwise.
EngineError newer_writer_or_json_error(EngineError error, std::string_view label);

}  // namespace bk::crypto
