#include "engine/destination/destination.hpp"

#include <array>

#include "engine/destination/redact.hpp"
#include "engine/record/record.hpp"
#include "engine/record/tagged.hpp"

namespace bk::destination {
namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"local",         "cloud",      "consumer_cloud",
                                                         "network_share", "remote_ssh", "disk_image"};

constexpr std::string_view kUnknownKind = "destination missing or unknown `kind`";
constexpr std::string_view kLocalWithoutPath = "local destination missing path";

// A local record's `path`: anything but a string fails with the kind's own message.
struct LocalPathCodec {
  static void read(record::JsonReader& r, std::string& out) {
    if (r.peek_ws() != '"') r.fail_data(std::string(kLocalWithoutPath));
    record::Codec<std::string>::read(r, out);
  }
  template <class J>
  static void read_value(const J& v, std::string& out) {
    if (!v.is_string()) record::fail_value(std::string(kLocalWithoutPath));
    out = v.template get_ref<const std::string&>();
  }
  static void write(record::JsonWriter& w, const std::string& v) { w.string(v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

// A local record's `filesystem_id`: taken when it is a string, absent otherwise.
struct StringOrAbsentCodec {
  using Text = record::Codec<std::optional<std::string>>;
  static void read(record::JsonReader& r, std::optional<std::string>& out) {
    if (r.peek_ws() != '"') {
      r.ignore_value();
      out.reset();
      return;
    }
    Text::read(r, out);
  }
  template <class J>
  static void read_value(const J& v, std::optional<std::string>& out) {
    if (v.is_string()) out = v.template get_ref<const std::string&>();
    else out.reset();
  }
  static void write(record::JsonWriter& w, const std::optional<std::string>& v) { Text::write(w, v); }
  static nlohmann::json to_value(const std::optional<std::string>& v) { return Text::to_value(v); }
};

// The kind's name first, then the kind's own members; the kinds' records skip
// every key they do not know, the tag among them.
const auto& description() {
  using namespace bk::record;
  using L = LocalDestination;
  static const auto d =
      tagged<Destination>(
          "Destination", &Destination::value, internal_tag("kind"),
          variant<L>(kKindNames[0], record<L>("LocalDestination",
                                              field<LocalPathCodec>("path", &L::path).or_fail(kLocalWithoutPath),
                                              field<StringOrAbsentCodec>("filesystem_id", &L::filesystem_id)
                                                  .omit_when_absent())),
          variant<CloudDestination>(kKindNames[1]), variant<ConsumerCloudDestination>(kKindNames[2]),
          variant<NetworkShareDestination>(kKindNames[3]), variant<RemoteSshDestination>(kKindNames[4]),
          variant<DiskImageDestination>(kKindNames[5]))
          .unusable_tag(kUnknownKind);
  return d;
}

// A bare string is a local folder; a share's address is kept redacted and a
// cloud record's write protection is derived again.
template <class J>
Destination read_destination(const J& v) {
  Destination out;
  if (v.is_string()) {
    out.value = LocalDestination{v.template get<std::string>(), std::nullopt};
    return out;
  }
  description().read_value(v, out);
  if (auto* cloud = std::get_if<CloudDestination>(&out.value))
    cloud->write_protection_days = cloud_write_protection_days(*cloud);
  if (auto* share = std::get_if<NetworkShareDestination>(&out.value)) share->url = redact_destination_text(share->url);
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

// Writes `v` with the share's address redacted.
template <class Write>
auto written_redacted(const Destination& v, Write&& write) {
  const auto* share = std::get_if<NetworkShareDestination>(&v.value);
  if (!share) return write(v);
  Destination redacted = v;
  std::get<NetworkShareDestination>(redacted.value).url = redact_destination_text(share->url);
  return write(redacted);
}

// The text is read as a generic value first: a key given twice counts once,
// with its later value.
class DestinationCodec final : public record::RecordCodec<Destination> {
 public:
  void read(record::JsonReader& r, Destination& out) const override {
    nlohmann::ordered_json value;
    record::Codec<nlohmann::ordered_json>::read(r, value);
    try {
      out = read_redacting(value);
    } catch (record::ReadFailure& f) {
      r.fail_data(std::move(f.message));
    }
  }
  void read_value(const nlohmann::json& v, Destination& out) const override { out = read_redacting(v); }
  void read_value(const nlohmann::ordered_json& v, Destination& out) const override { out = read_redacting(v); }
  void write(record::JsonWriter& w, const Destination& v) const override {
    written_redacted(v, [&](const Destination& d) { description().write(w, d); });
  }
  nlohmann::json to_value(const Destination& v) const override {
    return written_redacted(v, [](const Destination& d) { return description().to_value(d); });
  }
};

}  // namespace

const record::RecordCodec<Destination>& record_codec(record::tag<Destination>) {
  static const DestinationCodec codec;
  return codec;
}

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
