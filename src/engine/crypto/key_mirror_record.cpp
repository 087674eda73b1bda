#include "engine/crypto/key_mirror_record.hpp"

#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

namespace bk::crypto {

auto describe(record::tag<KeyMirror>) {
  using namespace record;
  return record::record<KeyMirror>("KeyMirror", field("format", &KeyMirror::format),
                                   field("digest", &KeyMirror::digest),
                                   field("previous_digest", &KeyMirror::previous_digest).omit_when_absent(),
                                   field("keys", &KeyMirror::keys));
}

const record::RecordCodec<KeyMirror>& record_codec(record::tag<KeyMirror>) {
  return record::described_codec<KeyMirror>();
}

KeyMirror make_key_mirror(const KeyFile& keys, const KeyFile* previous) {
  KeyMirror mirror;
  mirror.format = kKeyMirrorFormat;
  mirror.digest = key_file_digest(keys);
  if (previous) mirror.previous_digest = key_file_digest(*previous);
  mirror.keys = keys;
  return mirror;
}

std::string key_mirror_text(const KeyMirror& mirror) { return record::to_json_pretty(mirror); }

std::optional<KeyMirror> accepted_key_mirror(std::string_view bytes) {
  auto mirror = record::from_json<KeyMirror>(bytes);
  if (!mirror) return std::nullopt;
  if (mirror->format != kKeyMirrorFormat) return std::nullopt;
  if (!check_key_file(mirror->keys)) return std::nullopt;
  if (mirror->digest != key_file_digest(mirror->keys)) return std::nullopt;
  return std::move(*mirror);
}

}  // namespace bk::crypto
