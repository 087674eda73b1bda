#pragma once
// The owner records of repository locks. `LockInfo` is the owner file of a lock
// in a repository folder (written once, compact JSON); `LeaseInfo` is the
// content of a lock marker object on storage without folders (two-space
// indented JSON, renewed and released by its holder). Both skip unknown keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::repo_lock {

// The lock modes; the value is the mode's one-byte code.
enum class LockMode : std::uint8_t { Shared = 0, Writer = 1, Exclusive = 2 };

// "shared", "writer", "exclusive".
std::string_view lock_mode_text(LockMode mode);

struct LockInfo {
  std::uint32_t pid = 0;
  std::string host;
  std::string operation;
  std::string mode;
  std::string created;
  std::optional<std::string> machine_id;
  std::optional<std::string> hardware_id;
  std::optional<std::string> boot_id;
  std::optional<std::string> process_start;
  bool operator==(const LockInfo&) const = default;
};

const record::RecordCodec<LockInfo>& record_codec(record::tag<LockInfo>);

struct LeaseInfo {
  std::string owner;
  std::string host;
  std::uint32_t pid = 0;
  std::string operation;
  std::string mode;
  std::uint64_t acquired_epoch = 0;
  bool released = false;
  std::optional<std::string> machine_id;
  std::optional<std::string> hardware_id;
  std::optional<std::string> boot_id;
  std::optional<std::string> process_start;
  bool operator==(const LeaseInfo&) const = default;
};

const record::RecordCodec<LeaseInfo>& record_codec(record::tag<LeaseInfo>);

// The stored forms.
std::string lock_info_json(const LockInfo& info);
std::string serialize_lease_info(const LeaseInfo& lease);

// Reading a marker's bytes; a record that does not read is the `Json` error.
Result<LockInfo> parse_lock_info(std::string_view bytes);
Result<LeaseInfo> parse_lease_info(std::string_view bytes);

}  // namespace bk::repo_lock
