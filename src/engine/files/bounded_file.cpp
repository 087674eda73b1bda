#include "engine/files/bounded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "platform/file_reads.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace bk::files {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::unexpected<EngineError> refuse(std::string_view label, std::string_view what) {
  return fail_other(fmt::format("{} {}; preserving it for inspection", label, what));
}

std::unexpected<EngineError> too_large(std::string_view label, std::uint64_t cap) {
  return refuse(label, fmt::format("is larger than {} bytes", cap));
}

}  // namespace

Result<std::vector<std::uint8_t>> read_regular_file_bounded(const std::filesystem::path& path, std::string_view label,
                                                            std::uint64_t cap) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return fail(platform::last_os_error());
  // Folders, links and every other kind of entry that is not a plain file.
  if (!S_ISREG(before.st_mode)) return refuse(label, "is not one regular non-reparse file");
  if (static_cast<std::uint64_t>(before.st_size) > cap) return too_large(label, cap);

  // Non-blocking so that an entry swapped for a named pipe cannot hold the open.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return refuse(label, "changed to a non-regular or reparse file while opening");
    return fail(platform::last_os_error());
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail(platform::last_os_error());
  if (!S_ISREG(opened.st_mode)) return refuse(label, "changed to a non-regular or reparse file while opening");
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > cap) return too_large(label, cap);

  const std::uint64_t limit = cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < limit) {
    if (got == buf.size()) buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, got + kChunk)));
    std::size_t n = BK_TRY(platform::read_some(fd.get(), buf.data() + got, buf.size() - got));
    if (n == 0) break;
    got += n;
  }
  buf.resize(got);
  if (got > cap) return refuse(label, fmt::format("grew beyond {} bytes while it was being read", cap));

  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return fail(platform::last_os_error());
  if (static_cast<std::uint64_t>(after.st_size) != size || got != size)
    return refuse(label, "changed size while it was being read");
  return buf;
}

}  // namespace bk::files
