#pragma once
// The key mirror `metadata/keys-mirror.json`: a self-checking copy of the key
// file kept inside the repository. Unknown top-level members are skipped (the
// key file inside keeps its own strict rules).
//
//   {"format": 1, "digest": hex64, "previous_digest": hex64 (optional), "keys": KeyFile}

#include <cstdint>
#include <optional>
#include <string>

#include "engine/crypto/key_file.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::crypto {

inline constexpr std::uint32_t kKeyMirrorFormat = 1;
inline constexpr std::size_t kKeyMirrorMaxBytes = 196608;

struct KeyMirror {
  std::uint32_t format = kKeyMirrorFormat;
  std::string digest;                          // key-file digest of `keys`
  std::optional<std::string> previous_digest;  // of the key file `keys` replaced, while a change is unconfirmed
  KeyFile keys;
  bool operator==(const KeyMirror&) const = default;
};

const record::RecordCodec<KeyMirror>& record_codec(record::tag<KeyMirror>);

// The mirror of a key file, with the digest of the file it replaces when given.
KeyMirror make_key_mirror(const KeyFile& keys, const KeyFile* previous);
// The stored form: pretty JSON, two-space indentation.
std::string key_mirror_text(const KeyMirror& mirror);
// The mirror in the bytes when it is usable: it reads, its format is 1, its key
// file passes the checks and its digest matches; nothing otherwise.
std::optional<KeyMirror> accepted_key_mirror(std::string_view bytes);

}  // namespace bk::crypto
