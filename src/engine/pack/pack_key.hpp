#pragma once
// Pack identities and keys. A pack is named by the lowercase hexadecimal
// BLAKE3 of its bytes as stored (after sealing in an encrypted repository) and
// kept under "packs/" + the first two characters + "/" + the next two + "/" +
// the identity: a 76-byte key. Upper-case hexadecimal is never folded; such an
// identity is simply not canonical.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"

namespace bk::pack {

inline constexpr std::size_t kPackKeyLen = 76;

// Exactly 64 characters, each "0"-"9" or "a"-"f". Also the rule of blob hashes.
bool is_canonical_id(std::string_view id);

// The pack key, or none when `id` is not canonical.
std::optional<std::string> pack_key(std::string_view id);

// `prefix` followed by the first two characters of `id`, the next two and
// `id` itself, "/"-separated (no separator is added after a prefix that ends
// in one); none when `id` is not canonical.
std::optional<std::string> sharded_object_key(std::string_view prefix, std::string_view id);

// The canonical identity that ends a pack's path (or any name whose last
// component is the identity); else "pack path does not end in a canonical
// BLAKE3 identity: {path}".
Result<std::string> pack_id_from_path(std::string_view path);
Result<std::string> pack_id_from_path(const std::filesystem::path& path);

// Success when `id` is canonical and is the BLAKE3 of `stored`; else "stored
// pack identity mismatch: key declares {id}, stored bytes hash to {actual}".
Status check_stored_pack_identity(std::string_view id, std::span<const std::uint8_t> stored);

}  // namespace bk::pack
