#pragma once
// The platform details of a restore-point item (`details` of a manifest entry,
// `d` of a spooled scan entry) and the note that an item was a cloud-sync
// placeholder (`cloud_placeholder` of a manifest entry).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/record/record_codec.hpp"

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

const record::RecordCodec<ExtendedAttribute>& record_codec(record::tag<ExtendedAttribute>);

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

const record::RecordCodec<CloudPlaceholderEntry>& record_codec(record::tag<CloudPlaceholderEntry>);

const record::RecordCodec<FileDetails>& record_codec(record::tag<FileDetails>);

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
