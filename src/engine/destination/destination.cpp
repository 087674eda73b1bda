#include "engine/destination/destination.hpp"

#include <array>

#include "engine/destination/redact.hpp"
#include "engine/record/record.hpp"

namespace bk::destination {
namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"local",         "cloud",      "consumer_cloud",
                                                         "network_share", "remote_ssh", "disk_image"};

constexpr std::string_view kUnknownKind = "destination missing or unknown `kind`";
constexpr std::string_view kLocalWithoutPath = "local destination missing path";

template <class J>
Destination read_destination(const J& v) {
  if (v.is_string()) return Destination{LocalDestination{v.template get<std::string>(), std::nullopt}};
  if (!v.is_object() || v.empty()) record::fail_value(std::string(kUnknownKind));
  auto tag = v.find("kind");
  if (tag == v.end() || !tag->is_string()) record::fail_value(std::string(kUnknownKind));
  const auto& name = tag->template get_ref<const std::string&>();
  std::size_t kind = 0;
  while (kind < kKindNames.size() && kKindNames[kind] != name) ++kind;
  Destination out;
  switch (static_cast<DestinationKind>(kind)) {
    case DestinationKind::Local: {
      auto path = v.find("path");
      if (path == v.end() || !path->is_string()) record::fail_value(std::string(kLocalWithoutPath));
      LocalDestination local{path->template get<std::string>(), std::nullopt};
      if (auto id = v.find("filesystem_id"); id != v.end() && id->is_string())
        local.filesystem_id = id->template get<std::string>();
      out.value = std::move(local);
      break;
    }
    case DestinationKind::Cloud: {
      CloudDestination cloud;
      record::Codec<CloudDestination>::read_value(v, cloud);
      cloud.write_protection_days = cloud_write_protection_days(cloud);
      out.value = std::move(cloud);
      break;
    }
    case DestinationKind::ConsumerCloud:
      record::Codec<ConsumerCloudDestination>::read_value(v, out.value.emplace<ConsumerCloudDestination>());
      break;
    case DestinationKind::NetworkShare: {
      NetworkShareDestination share;
      record::Codec<NetworkShareDestination>::read_value(v, share);
      share.url = redact_destination_text(share.url);
      out.value = std::move(share);
      break;
    }
    case DestinationKind::RemoteSsh:
      record::Codec<RemoteSshDestination>::read_value(v, out.value.emplace<RemoteSshDestination>());
      break;
    case DestinationKind::DiskImage:
      record::Codec<DiskImageDestination>::read_value(v, out.value.emplace<DiskImageDestination>());
      break;
    default: record::fail_value(std::string(kUnknownKind));
  }
  return out;
}

// Reads with the rules above; a failure's text passes through the redaction,
// so a misplaced address or token is never repeated in a message.
template <class J>
Destination read_redacting(const J& v) {
  try {
    return read_destination(v);
  } catch (record::ReadFailure& f) {
    f.message = redact_destination_text(f.message);
    throw;
  }
}

template <class J>
Result<Destination> parse_value(const J& v) {
  try {
    return read_redacting(v);
  } catch (record::ReadFailure& f) {
    return fail(EngineError::json(f.code, f.text()));
  }
}

template <class F>
void write_tagged(record::JsonWriter& w, std::string_view kind, const F& payload) {
  w.begin_object();
  w.key("kind");
  w.string(kind);
  record::description_of<F>().write_members(w, payload);
  w.end_object();
}

}  // namespace

std::string_view destination_kind_name(DestinationKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<std::uint32_t> cloud_write_protection_days(const CloudDestination& cloud) {
  std::string_view provider = cloud.provider;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = provider.find_first_not_of(kSpace);
  provider = first == std::string_view::npos ? std::string_view() : provider.substr(first);
  provider = provider.substr(0, provider.find_last_not_of(kSpace) + 1);
  if (provider == "gcs_native" || provider == "b2_native") return std::nullopt;
  const auto& lock = cloud.immutability;
  if (!lock || lock->enabled != true || lock->mode != "compliance" || !lock->retention_days) return std::nullopt;
  std::uint32_t days = *lock->retention_days;
  if (days == 7 || days == 14 || days == 30 || days == 90) return days;
  return std::nullopt;
}

std::string serialize_destination(const Destination& destination, record::Layout layout) {
  std::string out;
  record::write_json(out, destination, layout);
  return out;
}

Result<Destination> deserialize_destination(std::string_view text) {
  nlohmann::ordered_json value = BK_TRY(record::from_json<nlohmann::ordered_json>(text));
  return parse_value(value);
}

Result<Destination> parse_destination_json(const nlohmann::json& value) { return parse_value(value); }
Result<Destination> parse_destination_json(const nlohmann::ordered_json& value) { return parse_value(value); }

}  // namespace bk::destination

namespace bk::record {

using destination::Destination;

void Codec<Destination>::read(JsonReader& r, Destination& out) {
  nlohmann::ordered_json value;
  Codec<nlohmann::ordered_json>::read(r, value);
  try {
    out = destination::read_redacting(value);
  } catch (ReadFailure& f) {
    r.fail_data(std::move(f.message));
  }
}

void Codec<Destination>::read_value(const nlohmann::json& v, Destination& out) { out = destination::read_redacting(v); }
void Codec<Destination>::read_value(const nlohmann::ordered_json& v, Destination& out) {
  out = destination::read_redacting(v);
}

void Codec<Destination>::write(JsonWriter& w, const Destination& v) {
  std::string_view kind = destination::destination_kind_name(v.kind());
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, destination::NetworkShareDestination>) {
          destination::NetworkShareDestination redacted = payload;
          redacted.url = destination::redact_destination_text(payload.url);
          destination::write_tagged(w, kind, redacted);
        } else {
          destination::write_tagged(w, kind, payload);
        }
      },
      v.value);
}

nlohmann::json Codec<Destination>::to_value(const Destination& v) {
  nlohmann::json out = std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, destination::NetworkShareDestination>) {
          destination::NetworkShareDestination redacted = payload;
          redacted.url = destination::redact_destination_text(payload.url);
          return record::to_json_value(redacted);
        } else {
          return record::to_json_value(payload);
        }
      },
      v.value);
  out["kind"] = std::string(destination::destination_kind_name(v.kind()));
  return out;
}

}  // namespace bk::record
