#pragma once
// The repository key space: which repository-relative keys are acceptable,
// how a key becomes a back-end key, and which sealing context a key selects.
//
// A key is "/"-separated and relative; the empty key names the repository
// root. A key is refused when it begins with "/" or "\", has ":" as its second
// character, holds a "\" or a control character (below U+0020, U+007F to
// U+009F), or when, after one trailing "/" is removed, one of its components is
// empty, "." or "..", has white space at either end, ends in ".", holds ":",
// or has a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any
// letter case) before its first ".".

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"

namespace bk::store {

inline constexpr std::string_view kBackendPrefixLabel = "repository backend prefix";
inline constexpr std::string_view kRelativeKeyLabel = "repository-relative key";

bool is_canonical_repository_key(std::string_view key);

// Nothing, or "Invalid {label} {key quoted}: keys must contain only normal
// forward-slash components beneath the configured repository root."
Status validate_repository_relative_key(std::string_view key, std::string_view label);

// The key in double quotes with backslash, quote and control characters escaped.
std::string quoted_key(std::string_view key);

// The prefix without its trailing "/" characters, "/", the key; the key alone
// for an empty prefix.
std::string repository_backend_key(std::string_view prefix, std::string_view key);

// The sealing context of a durable object: 2 for restore-point records and
// file lists, 3 for image manifests, 5 for everything else.
std::uint8_t classify_durable_key(std::string_view key);

}  // namespace bk::store
