#include "engine/pack_index/shard_keys.hpp"

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/pack_index/pack_index_rules.hpp"
#include "engine/record/utf8.hpp"

namespace bk::pack_index {
namespace {

constexpr std::string_view kSuffix = ".json";
constexpr std::size_t kShardNameLen = 69;

std::string_view last_segment(std::string_view key) {
  auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

bool is_candidate_name(std::string_view name) {
  return name.size() > 4 && name.ends_with(kSuffix) && !name.starts_with(".tmp-");
}

bool is_canonical_name(std::string_view name) {
  return name.size() == kShardNameLen && name.ends_with(kSuffix) && is_canonical_identity(name.substr(0, 64));
}

}  // namespace

bool is_durable_index_shard_candidate(std::string_view key) { return is_candidate_name(last_segment(key)); }

Result<std::optional<ShardKey>> check_durable_index_shard_key(std::string_view key) {
  std::string_view name = last_segment(key);
  if (!is_candidate_name(name)) return std::optional<ShardKey>();
  std::string_view parent = key.substr(0, key.size() - name.size());
  if (!parent.empty()) parent.remove_suffix(1);
  if (auto slash = parent.rfind('/'); slash != std::string_view::npos) parent.remove_prefix(slash + 1);
  if (parent != "index" || key.size() == name.size())
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack-index shard is not directly beneath index/: {}", key));
  if (!is_canonical_name(name))
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack-index shard has noncanonical content identity {}", name));
  return std::optional(ShardKey{"index/" + std::string(name), std::string(name.substr(0, 64))});
}

Result<std::string> durable_index_shard_id(std::string_view key) {
  std::string_view name = last_segment(key);
  if (!is_canonical_name(name))
    return fail_other(ErrorCode::Corruption, fmt::format("invalid durable pack-index shard key {}", key));
  return std::string(name.substr(0, 64));
}

Result<std::optional<std::string>> parse_local_durable_index_shard_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !record::is_valid_utf8(name))
    return fail_other(ErrorCode::Corruption, fmt::format("non-UTF-8 pack-index shard: {}", path.string()));
  if (!is_candidate_name(name)) return std::optional<std::string>();
  if (!is_canonical_name(name))
    return fail_other(ErrorCode::Corruption,
                      fmt::format("durable pack-index shard has noncanonical content identity {}", name));
  return std::optional(name.substr(0, 64));
}

std::string shard_identity_mismatch(std::string_view id, std::string_view actual) {
  return fmt::format("durable pack-index shard identity mismatch: filename declares {}, stored bytes hash to {}", id,
                     actual);
}

Status check_durable_index_shard_identity(std::string_view id, std::span<const std::uint8_t> stored) {
  std::string actual = to_hex(Blake3::hash(stored));
  if (actual != id) return fail_other(ErrorCode::Corruption, shard_identity_mismatch(id, actual));
  return {};
}

}  // namespace bk::pack_index
