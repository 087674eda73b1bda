#include "platform/process_info.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>

#include "platform/unique_fd.hpp"

namespace bk::platform {
namespace {

constexpr std::size_t kProcFileCap = 64 * 1024;

// The whole content of a small /proc file; nothing when it cannot be read.
// `missing` is set when the file does not exist.
std::optional<std::string> read_proc_file(const char* path, bool* missing = nullptr) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (missing) *missing = errno == ENOENT || errno == ESRCH;
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (missing) *missing = errno == ESRCH;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kProcFileCap) return std::nullopt;
  }
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

bool names_one_process(std::uint32_t pid) {
  return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());
}

std::string stat_path(std::uint32_t pid) { return "/proc/" + std::to_string(pid) + "/stat"; }

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view content) {
  std::size_t close = content.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = content.substr(close + 1);
  // Fields from the third (state) on, separated by single spaces.
  ProcStat out;
  int field = 3;
  std::size_t pos = 0;
  while (pos < rest.size() && field <= 22) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    std::size_t end = rest.find_first_of(" \n", pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view token = rest.substr(pos, end - pos);
    if (token.empty()) break;
    if (field == 3) {
      if (token.size() != 1) return std::nullopt;
      out.state = token[0];
    } else if (field == 22) {
      auto ticks = parse_u64(token);
      if (!ticks) return std::nullopt;
      out.start_ticks = *ticks;
      return out;
    }
    ++field;
    pos = end;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_boot_time(std::string_view content) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    if (line.starts_with("btime ")) {
      std::string_view value = line.substr(6);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
      return parse_u64(value);
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::uint64_t file_time_after_boot(std::uint64_t boot_unix_seconds, std::uint64_t ticks,
                                   std::uint64_t ticks_per_second) {
  constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
  std::uint64_t after_boot = ticks / ticks_per_second * kUnitsPerSecond +
                             ticks % ticks_per_second * kUnitsPerSecond / ticks_per_second;
  return kFileTimeUnixEpoch + boot_unix_seconds * kUnitsPerSecond + after_boot;
}

ProcessPresence probe_process(std::uint32_t pid) {
  if (!names_one_process(pid)) return ProcessPresence::Absent;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) {
    if (errno == ESRCH) return ProcessPresence::Absent;
    if (errno != EPERM) return ProcessPresence::Unknown;
  }
  bool missing = false;
  auto content = read_proc_file(stat_path(pid).c_str(), &missing);
  if (!content) return missing ? ProcessPresence::Absent : ProcessPresence::Running;
  auto stat = parse_proc_stat(*content);
  if (stat && (stat->state == 'Z' || stat->state == 'X' || stat->state == 'x')) return ProcessPresence::Exited;
  return ProcessPresence::Running;
}

std::optional<std::uint64_t> process_start_file_time(std::uint32_t pid) {
  if (!names_one_process(pid)) return std::nullopt;
  auto content = read_proc_file(stat_path(pid).c_str());
  if (!content) return std::nullopt;
  auto stat = parse_proc_stat(*content);
  if (!stat) return std::nullopt;
  auto system = read_proc_file("/proc/stat");
  if (!system) return std::nullopt;
  auto boot = parse_boot_time(*system);
  long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || ticks_per_second <= 0) return std::nullopt;
  return file_time_after_boot(*boot, stat->start_ticks, static_cast<std::uint64_t>(ticks_per_second));
}

std::optional<std::string> process_start_token(std::uint32_t pid) {
  auto t = process_start_file_time(pid);
  if (!t) return std::nullopt;
  return std::to_string(*t);
}

}  // namespace bk::platform
