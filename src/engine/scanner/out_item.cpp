#include "engine/scanner/out_item.hpp"

#include "engine/record/tagged.hpp"

namespace bk::scanner {

auto describe(record::tag<SpooledCache>) {
  using namespace bk::record;
  using C = SpooledCache;
  return record<C>("SpooledCache", field("root", &C::root), field("path", &C::path), field("method", &C::method),
                   field("identity", &C::identity), field("size", &C::size), field("mtime_ns", &C::mtime_ns),
                   field("ctime_ns", &C::ctime_ns), field("mode", &C::mode), field("hash", &C::hash));
}

auto describe(record::tag<OutEntry>) {
  using namespace bk::record;
  return record<OutEntry>("variant OutItem::Entry", field("entry", &OutEntry::entry),
                          field("cache", &OutEntry::cache).absent_in_array().omit_when_absent());
}

auto describe(record::tag<OutKeep>) {
  using namespace bk::record;
  return record<OutKeep>("variant OutItem::Keep", field("path", &OutKeep::path), field("raw_name", &OutKeep::raw_name),
                         field("quiet", &OutKeep::quiet));
}

auto describe(record::tag<OutItem>) {
  using namespace bk::record;
  return tagged<OutItem>("OutItem", &OutItem::item, external_tag(), variant<OutEntry>("Entry"),
                         variant<OutKeep>("Keep"));
}

const record::RecordCodec<SpooledCache>& record_codec(record::tag<SpooledCache>) {
  return record::described_codec<SpooledCache>();
}
const record::RecordCodec<OutEntry>& record_codec(record::tag<OutEntry>) {
  return record::described_codec<OutEntry>();
}
const record::RecordCodec<OutKeep>& record_codec(record::tag<OutKeep>) { return record::described_codec<OutKeep>(); }
const record::RecordCodec<OutItem>& record_codec(record::tag<OutItem>) { return record::described_codec<OutItem>(); }

}  // namespace bk::scanner
