#pragma once
// `Destination`: where a backup repository lives. One JSON object tagged by
// `kind` ("local", "cloud", "consumer_cloud", "network_share", "remote_ssh",
// "disk_image"); the tag is written first, then the kind's own members. Its
// compact text keys the cache of open repositories, so the writer is exact.
//
// Reading goes through a generic JSON value first: a bare string is a local
// folder, a key given twice counts once with its later value, a share's `url`
// is redacted and a cloud record's `write_protection_days` is derived again.
// A local record takes its `path` only as a string and its `filesystem_id`
// only when it is one. Reading errors never repeat a secret the input carried.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/destination/destination_kinds.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/record/json_writer.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::destination {

enum class DestinationKind : std::uint8_t { Local, Cloud, ConsumerCloud, NetworkShare, RemoteSsh, DiskImage };

// "local", "cloud", ...
std::string_view destination_kind_name(DestinationKind kind);

struct Destination {
  // Alternatives in the order of `DestinationKind`.
  std::variant<LocalDestination, CloudDestination, ConsumerCloudDestination, NetworkShareDestination,
               RemoteSshDestination, DiskImageDestination>
      value;

  DestinationKind kind() const { return static_cast<DestinationKind>(value.index()); }
  bool operator==(const Destination&) const = default;
};

// Writes the destination as compact or pretty JSON text.
std::string serialize_destination(const Destination& destination,
                                  record::Layout layout = record::Layout::Compact);

// Reads a destination from JSON text. Errors are JSON errors whose text is
// "destination missing or unknown `kind`", "local destination missing path" or
// the reader's own message.
Result<Destination> deserialize_destination(std::string_view text);

// Reads a destination from an already parsed JSON value, by the same rules.
Result<Destination> parse_destination_json(const nlohmann::json& value);
Result<Destination> parse_destination_json(const nlohmann::ordered_json& value);

// The days of compliance write protection a cloud record is under: absent for
// the B2 and GCS native providers; otherwise the retention days when
// immutability is enabled in mode "compliance" with 7, 14, 30 or 90 days.
std::optional<std::uint32_t> cloud_write_protection_days(const CloudDestination& cloud);

// Lets other records hold a destination: read inside their reading (sharing
// its nesting budget, failures placed after the destination's value), written
// in their layout.
const record::RecordCodec<Destination>& record_codec(record::tag<Destination>);

}  // namespace bk::destination
