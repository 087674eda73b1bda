#include "engine/snapshot/manifest_entry_check.hpp"

#include <limits>

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"

namespace bk::snapshot {

bool is_safe_relative_path(std::string_view path) {
  if (path.empty()) return false;
  for (;;) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

Status validate_manifest_entry(std::string_view snapshot_id, const ManifestEntry& entry,
                               std::uint64_t& total_file_bytes) {
  const std::string& path = entry.path;
  if (!is_safe_relative_path(path))
    return fail_other(fmt::format("snapshot {} entry path {} is not a safe relative path", snapshot_id, path));
  if (entry.file_type != FileType::File) {
    if (entry.hash || entry.chunks)
      return fail_other(fmt::format("snapshot {} entry {} is not a file but declares file content", snapshot_id, path));
    return {};
  }
  if (!entry.hash)
    return fail_other(
        fmt::format("snapshot {} file entry {} is missing its whole-file BLAKE3 hash", snapshot_id, path));
  if (!is_lower_hex_digest(*entry.hash))
    return fail_other(
        fmt::format("snapshot {} entry {} has a noncanonical whole-file BLAKE3 hash", snapshot_id, path));
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (entry.size > kMax - total_file_bytes)
    return fail_other(fmt::format(
        "snapshot {} declares more total file bytes than the repository format can represent", snapshot_id));
  total_file_bytes += entry.size;
  if (!entry.chunks) return {};

  std::uint64_t sum = 0;
  for (const auto& chunk : *entry.chunks) {
    if (!is_lower_hex_digest(chunk.hash))
      return fail_other(fmt::format("snapshot {} entry {} has a noncanonical chunk BLAKE3 hash", snapshot_id, path));
    if (chunk.len > kMaxChunkLen)
      return fail_user(ErrorKind::NeedsUpdate,
                       fmt::format("snapshot {} entry {} declares chunk length {} above this version's maximum",
                                   snapshot_id, path, chunk.len));
    if (chunk.len > kMax - sum)
      return fail_other(fmt::format("snapshot {} entry {} chunk lengths overflow u64", snapshot_id, path));
    sum += chunk.len;
  }
  if (sum != entry.size)
    return fail_other(
        fmt::format("snapshot {} entry {} declares {} bytes but its chunks contain {}", snapshot_id, path, entry.size, sum));
  if (entry.size == 0) return {};
  for (const auto& chunk : *entry.chunks)
    if (chunk.len == 0)
      return fail_other(fmt::format("snapshot {} entry {} contains an empty chunk", snapshot_id, path));
  return {};
}

}  // namespace bk::snapshot
