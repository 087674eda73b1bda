#include "engine/record/enumeration.hpp"

#include "engine/record/codec.hpp"

namespace bk::record {
namespace {

template <class J>
std::size_t read_enum_value(const EnumShape& shape, const J& v) {
  auto named = [&](const std::string& text) {
    std::size_t at = shape.find(text);
    if (at == EnumShape::kNone) fail_value(unknown_variant_message(text, shape.names()), ErrorCode::UnknownName);
    return at;
  };
  if (v.is_string()) return named(v.template get_ref<const std::string&>());
  if (!v.is_object()) fail_value_type(v, "string or map");
  if (v.size() != 1) fail_value(fmt::format("invalid length {}, expected map with a single key", v.size()));
  auto it = v.begin();
  std::size_t at = named(it.key());
  if (!it.value().is_null()) fail_value_type(it.value(), "unit variant");
  return at;
}

}  // namespace

std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& names) {
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", text);
  return fmt::format("unknown variant `{}`, expected {}", text, expected_list(names));
}

std::size_t EnumShape::find(std::string_view name) const {
  for (std::size_t i = 0; i < variants_.size(); ++i)
    if (variants_[i] == name) return i;
  for (std::size_t i = 0; i < aliases_.size(); ++i)
    if (aliases_[i] == name) return variants_.size() + i;
  return kNone;
}

std::size_t EnumShape::read(JsonReader& r) const {
  auto named = [&](std::string_view text) {
    std::size_t at = find(text);
    if (at == kNone) r.fail_data(unknown_variant_message(text, names()), ErrorCode::UnknownName);
    return at;
  };
  int c = r.peek_ws();
  if (c == '"') {
    r.eat();
    return named(r.parse_str());
  }
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c != '{') r.fail_at_peek(Syntax::ExpectedSomeValue);
  // {"name": null}
  r.enter_nested();
  r.eat();
  std::size_t at = named(r.parse_string_value("variant identifier"));
  r.parse_object_colon();
  int n = r.peek_ws();
  if (n == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (n != 'n') r.fail_invalid_type("unit variant");
  r.eat();
  r.parse_ident("ull");
  r.leave_nested();
  int close = r.peek_ws();
  if (close == '}') {
    r.eat();
    return at;
  }
  if (close == JsonReader::kEof) r.fail(Syntax::EofWhileParsingObject);
  r.fail(Syntax::ExpectedSomeValue);
}

std::size_t EnumShape::read_value(const nlohmann::json& v) const { return read_enum_value(*this, v); }
std::size_t EnumShape::read_value(const nlohmann::ordered_json& v) const { return read_enum_value(*this, v); }

void EnumShape::write(JsonWriter& w, std::string_view name) { w.string(name); }
nlohmann::json EnumShape::to_value(std::string_view name) { return std::string(name); }

}  // namespace bk::record
