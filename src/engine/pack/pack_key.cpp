#include "engine/pack/pack_key.hpp"

#include "engine/hash/blake3_hash.hpp"

namespace bk::pack {

std::optional<std::string> pack_key(std::string_view id) {
  if (!is_lower_hex_digest(id)) return std::nullopt;
  std::string key = "packs/";
  key.append(id.substr(0, 2)).append("/").append(id.substr(2, 2)).append("/").append(id);
  return key;
}

}  // namespace bk::pack
