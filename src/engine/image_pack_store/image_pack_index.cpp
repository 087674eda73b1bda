#include "engine/image_pack_store/image_pack_index.hpp"

#include <fmt/format.h>

#include "engine/record/describe.hpp"

namespace bk::image_pack_store {

auto describe(record::tag<ImagePackIndexEntry>) {
  using namespace bk::record;
  return record<ImagePackIndexEntry>("ImagePackIndexEntry", field("hash", &ImagePackIndexEntry::hash),
                                     field("offset", &ImagePackIndexEntry::offset),
                                     field("stored_size", &ImagePackIndexEntry::stored_size),
                                     field("plaintext_size", &ImagePackIndexEntry::plaintext_size));
}

auto describe(record::tag<ImagePackIndex>) {
  using namespace bk::record;
  return record<ImagePackIndex>("ImagePackIndex", field("version", &ImagePackIndex::version),
                                field("pack_id", &ImagePackIndex::pack_id),
                                field("entries", &ImagePackIndex::entries));
}

const record::RecordCodec<ImagePackIndexEntry>& record_codec(record::tag<ImagePackIndexEntry>) {
  return record::described_codec<ImagePackIndexEntry>();
}
const record::RecordCodec<ImagePackIndex>& record_codec(record::tag<ImagePackIndex>) {
  return record::described_codec<ImagePackIndex>();
}

Status check_image_pack_index(const ImagePackIndex& index) {
  if (index.version != kImagePackIndexVersion)
    return fail_other(fmt::format("unsupported image pack index version {}", index.version));
  if (index.entries.empty()) return fail_other("image pack index has no entries");
  return {};
}

}  // namespace bk::image_pack_store
