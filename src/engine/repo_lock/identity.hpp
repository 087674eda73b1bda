#pragma once
// Who holds a lock: the identity of this computer and process that lock
// records carry, and the verdict on the holder a record names.
//
// Every record names its holder by the computer's name (`host`) and process id
// (`pid`) plus four optional parts: `machine_id` (this installation's stable
// identifier, kept in the application data folder), `hardware_id` (32
// lowercase hexadecimal digits derived from the machine GUID), `boot_id`
// (never filled: the system start has no identity here either) and
// `process_start` (the process's creation time, 100-ns units since 1601, in
// decimal). The machine parts are computed once per engine context (which may
// hold stand-ins for them); the start time once per process id (a forked child
// gets its own).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/repo_lock/records.hpp"

namespace bk::repo_lock {

struct LockHolderIdentity {
  std::optional<std::string> machine_id;
  std::optional<std::string> hardware_id;
  std::optional<std::string> boot_id;
  std::optional<std::string> process_start;
  bool operator==(const LockHolderIdentity&) const = default;
};

// This process's identity; never fails (a part that cannot be had is absent).
LockHolderIdentity lock_holder_identity(context::EngineContext& context);

// The hardware identity of a machine GUID: the first 32 lowercase hexadecimal
// digits of the BLAKE3 digest of "brightkeeper-lock-owner", a line feed and the
// GUID without surrounding white space; nothing for a blank GUID. Every
// version of the program must derive it the same way: one computer's records
// are compared byte for byte.
std::optional<std::string> derive_hardware_id(std::string_view machine_guid);
// This computer's hardware identity (from the machine GUID of the context's
// computer).
std::optional<std::string> hardware_identity(context::EngineContext& context);
// The creation time of process `pid` as decimal text, or nothing.
std::optional<std::string> process_start_text(std::uint32_t pid);

// The holder fields of a lock record as read back.
struct LockHolderView {
  std::string host;
  std::optional<std::string> machine_id;
  std::optional<std::string> hardware_id;
  std::optional<std::string> boot_id;
  std::optional<std::string> process_start;
  std::uint32_t pid = 0;
};
LockHolderView holder_view(const LockInfo& info);
LockHolderView holder_view(const LeaseInfo& lease);

enum class HolderState : std::uint8_t {
  Alive,          // a running process of this computer
  Gone,           // a process of this computer that no longer runs (or whose id was reused)
  Unknown,        // on this computer, but whether it runs could not be told
  OtherComputer,  // cannot be shown to be this computer
};

// The verdict, in this order: the computer test (with a `machine_id`, the
// machine and hardware identities must both equal this computer's; without
// one, the `host` must equal this computer's name byte for byte); a differing
// boot identity means gone; another process id is asked of the system (absent
// or exited: gone; running: alive unless its start time differs from the
// record's; not answerable: unknown); this process's own id is alive unless
// both start times are known and differ.
HolderState judge_lock_holder(context::EngineContext& context, const LockHolderView& view);

// Windows file time (100-ns units since 1601) of Unix seconds; values past the
// largest signed 64-bit file time are clamped to it.
std::uint64_t system_time_from_unix_seconds(std::uint64_t seconds);

// The owner record of a lock this process takes now.
LockInfo new_lock_info(context::EngineContext& context, LockMode mode, std::string_view operation);
// The lease record of a marker this process takes now: its owner token is the
// computer's name unchanged, the process id, the time in nanoseconds since
// 1970 and a counter of the leases built by this process, joined by "-".
LeaseInfo new_lease_info(context::EngineContext& context, std::string_view mode_text, std::string_view operation);
// A fresh owner token for marker names (`platform::lock_owner_token` of the
// context's computer name).
std::string new_owner_token(context::EngineContext& context);

// This computer's machine parts (machine, hardware and boot identity).
struct ComputerIdentity {
  std::optional<std::string> machine_id;
  std::optional<std::string> hardware_id;
  std::optional<std::string> boot_id;
};
// The machine parts as the context knows them: computed on first use, or a
// stand-in.
struct ComputerIdentityCell {
  std::mutex mutex;
  std::optional<ComputerIdentity> stand_in;
  std::optional<ComputerIdentity> computed;
};
// Tests: stands in for this computer's machine parts from now on; nullopt
// goes back to the real ones.
void stand_in_computer_identity(context::EngineContext& context, std::optional<ComputerIdentity> identity);

}  // namespace bk::repo_lock
