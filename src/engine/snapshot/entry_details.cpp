#include "engine/snapshot/entry_details.hpp"

#include "engine/record/describe.hpp"

namespace bk::snapshot {
namespace {

// A link kind is a JSON string; a string of another name reads as "other".
struct LinkKindCodec {
  static void read(record::JsonReader& r, LinkKind& out) {
    std::string name;
    record::Codec<std::string>::read(r, name);
    out = link_kind_from_name(name);
  }
  template <class J>
  static void read_value(const J& v, LinkKind& out) {
    if (!v.is_string()) record::fail_value_type(v, "a string");
    out = link_kind_from_name(v.template get_ref<const std::string&>());
  }
  static void write(record::JsonWriter& w, LinkKind v) { w.string(link_kind_name(v)); }
  static nlohmann::json to_value(LinkKind v) { return std::string(link_kind_name(v)); }
};

}  // namespace

auto describe(record::tag<ExtendedAttribute>) {
  using namespace bk::record;
  return record<ExtendedAttribute>("ExtendedAttribute", field("name", &ExtendedAttribute::name),
                                   field("value", &ExtendedAttribute::value));
}

auto describe(record::tag<CloudPlaceholderEntry>) {
  using namespace bk::record;
  return record<CloudPlaceholderEntry>("CloudPlaceholderEntry", field("path", &CloudPlaceholderEntry::path),
                                       field("provider", &CloudPlaceholderEntry::provider),
                                       field("reason", &CloudPlaceholderEntry::reason));
}

auto describe(record::tag<FileDetails>) {
  using namespace bk::record;
  return record<FileDetails>(
      "FileDetails", field("link_target", &FileDetails::link_target).absent_in_array().omit_when_absent(),
      field<OptionalCodec<LinkKindCodec>>("link_kind", &FileDetails::link_kind).absent_in_array().omit_when_absent(),
      field("windows_attributes", &FileDetails::windows_attributes).absent_in_array().omit_when_absent(),
      field("macos_flags", &FileDetails::macos_flags).absent_in_array().omit_when_absent(),
      field("xattrs", &FileDetails::xattrs).or_default().omit_when_default(),
      field("raw_name", &FileDetails::raw_name).or_default().omit_when_default(),
      field("raw_link_target", &FileDetails::raw_link_target).or_default().omit_when_default());
}

const record::RecordCodec<ExtendedAttribute>& record_codec(record::tag<ExtendedAttribute>) {
  return record::described_codec<ExtendedAttribute>();
}
const record::RecordCodec<CloudPlaceholderEntry>& record_codec(record::tag<CloudPlaceholderEntry>) {
  return record::described_codec<CloudPlaceholderEntry>();
}
const record::RecordCodec<FileDetails>& record_codec(record::tag<FileDetails>) {
  return record::described_codec<FileDetails>();
}

}  // namespace bk::snapshot
