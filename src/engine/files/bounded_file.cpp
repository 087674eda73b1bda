#include "engine/files/bounded_file.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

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
                                                            std::uint64_t cap, platform::FileSystem& files) {
  platform::EntryStatus before = BK_TRY(files.status(path));
  // Folders, links and every other kind of entry that is not a plain file.
  if (before.kind != platform::EntryKind::File) return refuse(label, "is not one regular non-reparse file");
  if (before.size > cap) return too_large(label, cap);

  // Opened without following a link and without waiting on a named pipe: an
  // entry swapped for either since the look above is refused.
  auto file = files.open_file(path, {});
  if (!file) {
    if (!file.error().is(IoKind::InvalidInput)) return fail(file.error());
    return refuse(label, "changed to a non-regular or reparse file while opening");
  }
  const std::uint64_t size = BK_TRY(file->status()).size;
  if (size > cap) return too_large(label, cap);

  const std::uint64_t limit = cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < limit) {
    if (got == buf.size()) buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, got + kChunk)));
    std::size_t n = BK_TRY(file->read(std::span(buf).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  buf.resize(got);
  if (got > cap) return refuse(label, fmt::format("grew beyond {} bytes while it was being read", cap));

  if (BK_TRY(file->status()).size != size || got != size) return refuse(label, "changed size while it was being read");
  return buf;
}

}  // namespace bk::files
