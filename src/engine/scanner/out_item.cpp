#include "engine/scanner/out_item.hpp"

namespace bk::record {
namespace {

const std::vector<std::string_view> kVariants = {"Entry", "Keep"};

std::string unknown_variant(std::string_view name) {
  return fmt::format("unknown variant `{}`, expected {}", name, expected_list(kVariants));
}

constexpr std::string_view kUnitVariant = "invalid type: unit variant, expected struct variant";

}  // namespace

void Codec<scanner::OutItem>::read(JsonReader& r, scanner::OutItem& out) {
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c == '"') {
    r.eat();
    std::string_view name = r.parse_str();
    if (name == "Entry" || name == "Keep") r.fail_data(std::string(kUnitVariant));
    r.fail_data(unknown_variant(name));
  }
  r.begin_map("enum OutItem");
  std::string_view name = r.parse_string_value("variant identifier");
  if (name == "Entry") {
    r.parse_object_colon();
    Codec<scanner::OutEntry>::read(r, out.item.emplace<scanner::OutEntry>());
  } else if (name == "Keep") {
    r.parse_object_colon();
    Codec<scanner::OutKeep>::read(r, out.item.emplace<scanner::OutKeep>());
  } else {
    r.fail_data(unknown_variant(name));
  }
  r.leave_nested();
  r.end_map();
}

void Codec<scanner::OutItem>::read_value(const nlohmann::json& v, scanner::OutItem& out) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    if (name == "Entry" || name == "Keep") fail_value(std::string(kUnitVariant));
    fail_value(unknown_variant(name));
  }
  if (!v.is_object()) fail_value_type(v, "enum OutItem");
  if (v.size() != 1) fail_value(fmt::format("invalid length {}, expected map with a single key", v.size()));
  auto it = v.begin();
  if (it.key() == "Entry") Codec<scanner::OutEntry>::read_value(it.value(), out.item.emplace<scanner::OutEntry>());
  else if (it.key() == "Keep") Codec<scanner::OutKeep>::read_value(it.value(), out.item.emplace<scanner::OutKeep>());
  else fail_value(unknown_variant(it.key()));
}

void Codec<scanner::OutItem>::write(JsonWriter& w, const scanner::OutItem& v) {
  w.begin_object();
  if (const auto* entry = std::get_if<scanner::OutEntry>(&v.item)) {
    w.key("Entry");
    Codec<scanner::OutEntry>::write(w, *entry);
  } else {
    w.key("Keep");
    Codec<scanner::OutKeep>::write(w, std::get<scanner::OutKeep>(v.item));
  }
  w.end_object();
}

nlohmann::json Codec<scanner::OutItem>::to_value(const scanner::OutItem& v) {
  nlohmann::json out = nlohmann::json::object();
  if (const auto* entry = std::get_if<scanner::OutEntry>(&v.item)) out["Entry"] = Codec<scanner::OutEntry>::to_value(*entry);
  else out["Keep"] = Codec<scanner::OutKeep>::to_value(std::get<scanner::OutKeep>(v.item));
  return out;
}

}  // namespace bk::record
