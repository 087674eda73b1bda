#pragma once
// Questions about other processes of this computer, as the lock code asks
// them: does a process with this id still run, and when did it start. A
// process id is reused after its process ends, so the start time tells a new
// process from the old one that had the same id.
//
// Start times are written the way Windows reports process creation: the number
// of 100-nanosecond intervals since 1601-01-01 UTC. Here the start comes from
// field 22 of /proc/<pid>/stat (clock ticks after boot) and the boot time
// ("btime" of /proc/stat), so its resolution is one clock tick.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bk::platform {

enum class ProcessPresence : std::uint8_t {
  Running,  // the process exists and has not ended
  Exited,   // the process has ended (its entry is only waiting to be reaped)
  Absent,   // no process has this id
  Unknown,  // the system could not tell
};

// Whether the process `pid` runs: kill(pid, 0), then its state in
// /proc/<pid>/stat (a zombie has exited). Ids that cannot name one process
// (0, or too large for the system's process id type) are Absent; no signal is
// ever sent.
ProcessPresence probe_process(std::uint32_t pid);

// The creation time of the process `pid` (100-ns units since 1601), or nothing
// when it cannot be read.
std::optional<std::uint64_t> process_start_file_time(std::uint32_t pid);
// The same as decimal text without leading zeros.
std::optional<std::string> process_start_token(std::uint32_t pid);

// The parts of /proc/<pid>/stat the questions above use.
struct ProcStat {
  char state = '?';
  std::uint64_t start_ticks = 0;  // field 22
};
// Parses the content of /proc/<pid>/stat; the command name in parentheses may
// itself hold spaces and parentheses.
std::optional<ProcStat> parse_proc_stat(std::string_view content);
// The "btime" value of /proc/stat content.
std::optional<std::uint64_t> parse_boot_time(std::string_view proc_stat_content);
// 100-ns units since 1601 of the moment `ticks` clock ticks after the boot at
// `boot_unix_seconds`.
std::uint64_t file_time_after_boot(std::uint64_t boot_unix_seconds, std::uint64_t ticks,
                                   std::uint64_t ticks_per_second);

// 100-ns units from 1601-01-01 to 1970-01-01.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

}  // namespace bk::platform
