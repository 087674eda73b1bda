#pragma once
// Where a pack lives in the repository: "packs/" + the first two characters of
// its identity + "/" + the next two + "/" + the identity.

#include <optional>
#include <string>
#include <string_view>

namespace bk::pack {

// The key of the pack `id`; none when `id` is not 64 lowercase hexadecimal
// characters.
std::optional<std::string> pack_key(std::string_view id);

}  // namespace bk::pack
