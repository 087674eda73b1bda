#include "engine/pack_index/pack_index_record.hpp"

#include "engine/record/describe.hpp"

namespace bk::pack_index {
namespace {

// Blob references written and read by the index, and read by the blob finder.
template <class B>
auto describe_blob_ref(std::string_view name) {
  using namespace bk::record;
  return record<B>(name, field("hash", &B::hash), field("offset", &B::offset), field("len", &B::len),
                   field("uncompressed_len", &B::uncompressed_len),
                   field("compression", &B::compression).or_value(BlobCompression::None),
                   field("frame_file_offset", &B::frame_file_offset).or_default(),
                   field("frame_len", &B::frame_len).or_default());
}

}  // namespace

auto describe(record::tag<BlobRef>) { return describe_blob_ref<BlobRef>("BlobRef"); }
auto describe(record::tag<RequiredBlobRef>) { return describe_blob_ref<RequiredBlobRef>("RequiredBlobRef"); }

auto describe(record::tag<PackIndexRecord>) {
  using namespace bk::record;
  return record<PackIndexRecord>("PackIndexRecord", field("pack_id", &PackIndexRecord::pack_id),
                                 field("blobs", &PackIndexRecord::blobs));
}

const record::RecordCodec<BlobRef>& record_codec(record::tag<BlobRef>) { return record::described_codec<BlobRef>(); }
const record::RecordCodec<RequiredBlobRef>& record_codec(record::tag<RequiredBlobRef>) {
  return record::described_codec<RequiredBlobRef>();
}
const record::RecordCodec<PackIndexRecord>& record_codec(record::tag<PackIndexRecord>) {
  return record::described_codec<PackIndexRecord>();
}

}  // namespace bk::pack_index
