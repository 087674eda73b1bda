#include "engine/pack/pack_key.hpp"

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"

namespace bk::pack {

bool is_canonical_id(std::string_view id) { return is_lower_hex_digest(id); }

std::optional<std::string> pack_key(std::string_view id) { return sharded_object_key("packs", id); }

std::optional<std::string> sharded_object_key(std::string_view prefix, std::string_view id) {
  if (!is_canonical_id(id)) return std::nullopt;
  std::string out(prefix);
  auto join = [&](std::string_view part) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  };
  join(id.substr(0, 2));
  join(id.substr(2, 2));
  join(id);
  return out;
}

Result<std::string> pack_id_from_path(std::string_view path) {
  std::string_view last = path;
  if (auto slash = last.find_last_of('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  if (!is_canonical_id(last))
    return fail_other(fmt::format("pack path does not end in a canonical BLAKE3 identity: {}", path));
  return std::string(last);
}

Result<std::string> pack_id_from_path(const std::filesystem::path& path) {
  std::string last = path.filename().string();
  if (!is_canonical_id(last))
    return fail_other(fmt::format("pack path does not end in a canonical BLAKE3 identity: {}", path.string()));
  return last;
}

Status check_stored_pack_identity(std::string_view id, std::span<const std::uint8_t> stored) {
  std::string actual = to_hex(Blake3::hash(stored));
  if (!is_canonical_id(id) || actual != id)
    return fail_other(
        ErrorCode::Corruption,
        fmt::format("stored pack identity mismatch: key declares {}, stored bytes hash to {}", id, actual));
  return {};
}

}  // namespace bk::pack
