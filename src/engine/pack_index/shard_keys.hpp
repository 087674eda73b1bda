#pragma once
// Which keys and files are durable pack-index objects ("shards"): a shard lies
// directly under "index/" and is named by the lowercase hexadecimal BLAKE3 of
// its stored bytes followed by ".json". Names that are too short, begin with
// ".tmp-" (a shard being written) or do not end in ".json" are not shards and
// are passed over; a ".json" name in the wrong place or with a wrong identity
// is an error, so that a damaged index is noticed instead of ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"

namespace bk::pack_index {

struct ShardKey {
  std::string key;  // "index/" + id + ".json"
  std::string id;
};

// The last "/"-separated segment is longer than 4 characters, ends in ".json"
// and does not begin with ".tmp-".
bool is_durable_index_shard_candidate(std::string_view key);

// Nothing for a key that is not a shard; the canonical key and id of a shard;
// "durable pack-index shard is not directly beneath index/: {key}" or
// "durable pack-index shard has noncanonical content identity {file name}".
Result<std::optional<ShardKey>> check_durable_index_shard_key(std::string_view key);

// The id a shard key names, or "invalid durable pack-index shard key {key}".
Result<std::string> durable_index_shard_id(std::string_view key);

// The same rules for a file of a local index folder (no parent check); a path
// without a file name or with one that is not UTF-8 fails with "non-UTF-8
// pack-index shard: {path}".
Result<std::optional<std::string>> parse_local_durable_index_shard_name(const std::filesystem::path& path);

// "durable pack-index shard identity mismatch: filename declares {id}, stored
// bytes hash to {hash}" unless the bytes hash to `id`.
Status check_durable_index_shard_identity(std::string_view id, std::span<const std::uint8_t> stored);
std::string shard_identity_mismatch(std::string_view id, std::string_view actual);

}  // namespace bk::pack_index
