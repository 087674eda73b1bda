#pragma once
// The platform details of a restore-point item (`details` of a manifest entry,
// `d` of a spooled scan entry) and the note that an item was a cloud-sync
// placeholder (`cloud_placeholder` of a manifest entry).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/record/describe.hpp"

namespace bk::snapshot {

// What kind of link an item is. Any name this version does not know reads as
// `Other` (a later version's kind is kept as "other", never refused).
enum class LinkKind : std::uint8_t { Unix, WindowsFile, WindowsDirectory, Junction, Other };

std::string_view link_kind_name(LinkKind kind);
LinkKind link_kind_from_name(std::string_view name);

struct ExtendedAttribute {
  std::string name;
  std::string value;
  bool operator==(const ExtendedAttribute&) const = default;
};

inline auto describe(record::tag<ExtendedAttribute>) {
  using namespace bk::record;
  return record<ExtendedAttribute>("ExtendedAttribute", field("name", &ExtendedAttribute::name),
                                   field("value", &ExtendedAttribute::value));
}

// Every member has a default and is left out at it; all defaults write "{}".
struct FileDetails {
  std::optional<std::string> link_target;
  std::optional<LinkKind> link_kind;
  std::optional<std::uint32_t> windows_attributes;
  std::optional<std::uint32_t> macos_flags;
  std::vector<ExtendedAttribute> xattrs;
  bool raw_name = false;
  bool raw_link_target = false;
  bool operator==(const FileDetails&) const = default;
};

// A cloud-sync placeholder that source scanning had its provider download
// before the item was read.
struct CloudPlaceholderEntry {
  std::string path;
  std::string provider;
  std::string reason;
  bool operator==(const CloudPlaceholderEntry&) const = default;
};

// The reason the scanner records for a placeholder it materialised.
inline constexpr std::string_view kPlaceholderMaterializedReason = "Cloud placeholder materialized before backup";

inline auto describe(record::tag<CloudPlaceholderEntry>) {
  using namespace bk::record;
  return record<CloudPlaceholderEntry>("CloudPlaceholderEntry", field("path", &CloudPlaceholderEntry::path),
                                       field("provider", &CloudPlaceholderEntry::provider),
                                       field("reason", &CloudPlaceholderEntry::reason));
}

}  // namespace bk::snapshot

namespace bk::record {

// A link kind is a JSON string; a string of another name reads as "other",
// anything but a string is refused.
template <>
struct Codec<snapshot::LinkKind> {
  static void read(JsonReader& r, snapshot::LinkKind& out) {
    std::string name;
    Codec<std::string>::read(r, name);
    out = snapshot::link_kind_from_name(name);
  }
  template <class J>
  static void read_value(const J& v, snapshot::LinkKind& out) {
    if (!v.is_string()) fail_value_type(v, "a string");
    out = snapshot::link_kind_from_name(v.template get_ref<const std::string&>());
  }
  static void write(JsonWriter& w, snapshot::LinkKind v) { w.string(snapshot::link_kind_name(v)); }
  static nlohmann::json to_value(snapshot::LinkKind v) { return std::string(snapshot::link_kind_name(v)); }
};

}  // namespace bk::record

namespace bk::snapshot {

inline auto describe(record::tag<FileDetails>) {
  using namespace bk::record;
  return record<FileDetails>(
      "FileDetails", field("link_target", &FileDetails::link_target).absent_in_array().omit_when_absent(),
      field("link_kind", &FileDetails::link_kind).absent_in_array().omit_when_absent(),
      field("windows_attributes", &FileDetails::windows_attributes).absent_in_array().omit_when_absent(),
      field("macos_flags", &FileDetails::macos_flags).absent_in_array().omit_when_absent(),
      field("xattrs", &FileDetails::xattrs).or_default().omit_when_default(),
      field("raw_name", &FileDetails::raw_name).or_default().omit_when_default(),
      field("raw_link_target", &FileDetails::raw_link_target).or_default().omit_when_default());
}

inline std::string_view link_kind_name(LinkKind kind) {
  switch (kind) {
    case LinkKind::Unix: return "unix";
    case LinkKind::WindowsFile: return "windows_file";
    case LinkKind::WindowsDirectory: return "windows_directory";
    case LinkKind::Junction: return "junction";
    case LinkKind::Other: return "other";
  }
  return "other";
}

inline LinkKind link_kind_from_name(std::string_view name) {
  if (name == "unix") return LinkKind::Unix;
  if (name == "windows_file") return LinkKind::WindowsFile;
  if (name == "windows_directory") return LinkKind::WindowsDirectory;
  if (name == "junction") return LinkKind::Junction;
  return LinkKind::Other;
}

}  // namespace bk::snapshot
