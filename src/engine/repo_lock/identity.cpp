#include "engine/repo_lock/identity.hpp"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "engine/files/bounded_file.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/repo_lock/lock_services.hpp"
#include "engine/time/rfc3339.hpp"
#include "platform/app_data.hpp"
#include "platform/app_folders.hpp"
#include "platform/file_system.hpp"
#include "platform/process_id.hpp"
#include "platform/process_info.hpp"
#include "platform/random.hpp"
#include "platform/system_info.hpp"
#include "platform/unicode_text.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHardwareDomain = "brightkeeper-lock-owner";
constexpr std::string_view kMachineIdFile = "machine-id";
constexpr std::uint64_t kMachineIdCap = 256;

// The start time of this very process (a fact of the process, kept per process id).
std::mutex g_own_start_mutex;
std::optional<std::pair<std::uint32_t, std::optional<std::string>>> g_own_start;
// Process-wide, like the process id the lease tokens carry.
std::atomic<std::uint64_t> g_lease_counter{0};

std::optional<std::string> read_machine_id(platform::FileSystem& files, const fs::path& path) {
  auto bytes = files::read_regular_file_bounded(path, "machine identity", kMachineIdCap, files);
  if (!bytes) return std::nullopt;
  std::string text(util::as_text(*bytes));
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  std::string_view trimmed = platform::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The installation's machine identifier: "repository-coordination/machine-id"
// in the application data folder, made once (16 random bytes in hexadecimal)
// and published without replacing, so that every process of the installation
// reads the one that won.
std::optional<std::string> installation_machine_id(platform::FileSystem& files) {
  auto app = platform::app_data_dir();
  if (!app) return std::nullopt;
  fs::path dir = *app / "repository-coordination";
  fs::path path = dir / std::string(kMachineIdFile);
  if (auto existing = read_machine_id(files, path)) return existing;
  if (!platform::create_private_folders(dir)) return std::nullopt;
  std::array<std::uint8_t, 16> raw{};
  if (!platform::fill_random(raw)) return std::nullopt;
  std::string id = to_hex(raw);
  auto folder = files.open_folder(dir, platform::LinkAtEnd::Follow);
  if (!folder) return std::nullopt;
  std::string temp = fmt::format("{}.tmp-{}-{}", kMachineIdFile, platform::current_process_id(),
                                 unix_nanos(std::chrono::system_clock::now()));
  auto file = folder->open_file(
      temp, {platform::FileAccess::Write, platform::FileDisposition::CreateNew, platform::Permissions::OwnerOnly});
  if (!file) return read_machine_id(files, path);
  bool written = file->write_all(util::as_bytes(id)) && file->flush();
  file->close();
  if (written) (void)folder->rename(temp, *folder, kMachineIdFile, platform::RenameMode::NoReplace);
  (void)folder->remove(temp);
  (void)folder->flush();
  return read_machine_id(files, path);
}

ComputerIdentity computer_identity(context::EngineContext& context) {
  ComputerIdentityCell& cell = lock_services(context).computer;
  std::lock_guard lock(cell.mutex);
  if (cell.stand_in) return *cell.stand_in;
  if (!cell.computed) {
    ComputerIdentity computed;
    computed.machine_id = installation_machine_id(context.file_system());
    computed.hardware_id = hardware_identity(context);
    cell.computed = std::move(computed);
  }
  return *cell.computed;
}

std::optional<std::string> own_process_start() {
  std::uint32_t pid = platform::current_process_id();
  std::lock_guard lock(g_own_start_mutex);
  if (!g_own_start || g_own_start->first != pid) g_own_start.emplace(pid, process_start_text(pid));
  return g_own_start->second;
}

}  // namespace

std::optional<std::string> derive_hardware_id(std::string_view machine_guid) {
  std::string_view trimmed = platform::trim_unicode_white_space(machine_guid);
  if (trimmed.empty()) return std::nullopt;
  Blake3 hasher;
  hasher.update(kHardwareDomain).update(std::string_view("\n")).update(trimmed);
  return to_hex(hasher.finalize()).substr(0, 32);
}

std::optional<std::string> hardware_identity(context::EngineContext& context) {
  auto guid = context.computer().machine_guid();
  if (!guid) return std::nullopt;
  return derive_hardware_id(platform::utf8_lossy(*guid));
}

std::optional<std::string> process_start_text(std::uint32_t pid) { return platform::process_start_token(pid); }

LockHolderIdentity lock_holder_identity(context::EngineContext& context) {
  ComputerIdentity computer = computer_identity(context);
  return {computer.machine_id, computer.hardware_id, computer.boot_id, own_process_start()};
}

LockHolderView holder_view(const LockInfo& info) {
  return {info.host, info.machine_id, info.hardware_id, info.boot_id, info.process_start, info.pid};
}

LockHolderView holder_view(const LeaseInfo& lease) {
  return {lease.host, lease.machine_id, lease.hardware_id, lease.boot_id, lease.process_start, lease.pid};
}

HolderState judge_lock_holder(context::EngineContext& context, const LockHolderView& view) {
  ComputerIdentity me = computer_identity(context);
  if (view.machine_id) {
    if (!me.machine_id || *me.machine_id != *view.machine_id) return HolderState::OtherComputer;
    if (!view.hardware_id || !me.hardware_id || *view.hardware_id != *me.hardware_id)
      return HolderState::OtherComputer;
  } else if (view.host != context.computer().name()) {
    return HolderState::OtherComputer;
  }
  if (view.boot_id && me.boot_id && *view.boot_id != *me.boot_id) return HolderState::Gone;

  if (view.pid == platform::current_process_id()) {
    auto own = own_process_start();
    if (!view.process_start || !own || *own == *view.process_start) return HolderState::Alive;
    return HolderState::Gone;
  }
  HolderState provisional = HolderState::Unknown;
  switch (platform::probe_process(view.pid)) {
    case platform::ProcessPresence::Absent:
    case platform::ProcessPresence::Exited:
      return HolderState::Gone;
    case platform::ProcessPresence::Running:
      provisional = HolderState::Alive;
      break;
    case platform::ProcessPresence::Unknown:
      break;
  }
  if (view.process_start) {
    if (auto now = process_start_text(view.pid)) return *now == *view.process_start ? HolderState::Alive : HolderState::Gone;
  }
  return provisional;
}

std::uint64_t system_time_from_unix_seconds(std::uint64_t seconds) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr std::uint64_t kUnits = 10'000'000;
  if (seconds > (kMax - platform::kFileTimeUnixEpoch) / kUnits) return kMax;
  return seconds * kUnits + platform::kFileTimeUnixEpoch;
}

LockInfo new_lock_info(context::EngineContext& context, LockMode mode, std::string_view operation) {
  LockHolderIdentity id = lock_holder_identity(context);
  LockInfo info;
  info.pid = platform::current_process_id();
  info.host = context.computer().name();
  info.operation = std::string(operation);
  info.mode = std::string(lock_mode_text(mode));
  info.created = timefmt::format_rfc3339_utc(unix_nanos(lock_clock(context).wall_now()));
  info.machine_id = id.machine_id;
  info.hardware_id = id.hardware_id;
  info.boot_id = id.boot_id;
  info.process_start = id.process_start;
  return info;
}

LeaseInfo new_lease_info(context::EngineContext& context, std::string_view mode_text, std::string_view operation) {
  LockHolderIdentity id = lock_holder_identity(context);
  LockClock& clock = lock_clock(context);
  std::string host = context.computer().name();
  LeaseInfo lease;
  lease.owner = fmt::format("{}-{}-{}-{}", host, platform::current_process_id(), unix_nanos(clock.wall_now()),
                            g_lease_counter.fetch_add(1));
  lease.host = std::move(host);
  lease.pid = platform::current_process_id();
  lease.operation = std::string(operation);
  lease.mode = std::string(mode_text);
  lease.acquired_epoch = unix_seconds(clock.wall_now());
  lease.released = false;
  lease.machine_id = id.machine_id;
  lease.hardware_id = id.hardware_id;
  lease.boot_id = id.boot_id;
  lease.process_start = id.process_start;
  return lease;
}

std::string new_owner_token(context::EngineContext& context) {
  return platform::lock_owner_token(context.computer().name());
}

void stand_in_computer_identity(context::EngineContext& context, std::optional<ComputerIdentity> identity) {
  ComputerIdentityCell& cell = lock_services(context).computer;
  std::lock_guard lock(cell.mutex);
  cell.stand_in = std::move(identity);
}

}  // namespace bk::repo_lock
