#pragma once
// `Destination`: where a backup repository lives. One JSON object tagged by
// `kind` ("local", "cloud", "consumer_cloud", "network_share", "remote_ssh",
// "disk_image"); the tag is written first, then the kind's own members. Its
// compact text keys the cache of open repositories, so the writer is exact.
//
// Reading goes through a generic JSON value first: a bare string is a local
// folder, a key given twice counts once with its later value, a share's `url`
// is redacted and a cloud record's `write_protection_days` is derived again.
// Reading errors never repeat a secret the input carried.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/destination/destination_kinds.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/record/codec.hpp"
#include "engine/record/json_writer.hpp"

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

}  // namespace bk::destination

namespace bk::record {

// Lets other records hold a destination: read inside their reading (sharing
// its nesting budget), written in their layout.
template <>
struct Codec<destination::Destination> {
  static void read(JsonReader& r, destination::Destination& out);
  static void read_value(const nlohmann::json& v, destination::Destination& out);
  static void read_value(const nlohmann::ordered_json& v, destination::Destination& out);
  static void write(JsonWriter& w, const destination::Destination& v);
  static nlohmann::json to_value(const destination::Destination& v);
};

}  // namespace bk::record
