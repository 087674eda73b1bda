#include "engine/pack/chunk_ref.hpp"

#include "engine/record/describe.hpp"

namespace bk::pack {

auto describe(record::tag<ChunkRef>) {
  using namespace bk::record;
  return record<ChunkRef>("ChunkRef", field("hash", &ChunkRef::hash), field("len", &ChunkRef::len));
}

const record::RecordCodec<ChunkRef>& record_codec(record::tag<ChunkRef>) { return record::described_codec<ChunkRef>(); }

}  // namespace bk::pack
