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
#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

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

inline auto describe(record::tag<LockInfo>) {
  using namespace record;
  return record::record<LockInfo>(
      "LockInfo", field("pid", &LockInfo::pid), field("host", &LockInfo::host),
      field("operation", &LockInfo::operation), field("mode", &LockInfo::mode), field("created", &LockInfo::created),
      field("machine_id", &LockInfo::machine_id).absent_in_array().omit_when_absent(),
      field("hardware_id", &LockInfo::hardware_id).absent_in_array().omit_when_absent(),
      field("boot_id", &LockInfo::boot_id).absent_in_array().omit_when_absent(),
      field("process_start", &LockInfo::process_start).absent_in_array().omit_when_absent());
}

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

inline auto describe(record::tag<LeaseInfo>) {
  using namespace record;
  return record::record<LeaseInfo>(
      "LeaseInfo", field("owner", &LeaseInfo::owner), field("host", &LeaseInfo::host), field("pid", &LeaseInfo::pid),
      field("operation", &LeaseInfo::operation), field("mode", &LeaseInfo::mode).or_default(),
      field("acquired_epoch", &LeaseInfo::acquired_epoch), field("released", &LeaseInfo::released).or_default(),
      field("machine_id", &LeaseInfo::machine_id).absent_in_array().omit_when_absent(),
      field("hardware_id", &LeaseInfo::hardware_id).absent_in_array().omit_when_absent(),
      field("boot_id", &LeaseInfo::boot_id).absent_in_array().omit_when_absent(),
      field("process_start", &LeaseInfo::process_start).absent_in_array().omit_when_absent());
}

// The stored forms.
inline std::string lock_info_json(const LockInfo& info) { return record::to_json(info); }
inline std::string serialize_lease_info(const LeaseInfo& lease) { return record::to_json_pretty(lease); }

// Reading a marker's bytes; a record that does not read is the `Json` error.
Result<LockInfo> parse_lock_info(std::string_view bytes);
Result<LeaseInfo> parse_lease_info(std::string_view bytes);

}  // namespace bk::repo_lock
