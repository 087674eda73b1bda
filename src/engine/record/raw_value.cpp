// Raw JSON values inside records: read with the same rules and nesting budget
// as everything else, kept in the order they came.

#include "engine/record/codec.hpp"

namespace bk::record {

void Codec<nlohmann::ordered_json>::read(JsonReader& r, nlohmann::ordered_json& out) {
  int c = r.peek_ws();
  switch (c) {
    case JsonReader::kEof: r.fail_at_peek(Syntax::EofWhileParsingValue);
    case 'n': r.eat(); r.parse_ident("ull"); out = nullptr; return;
    case 't': r.eat(); r.parse_ident("rue"); out = true; return;
    case 'f': r.eat(); r.parse_ident("alse"); out = false; return;
    case '"': r.eat(); out = std::string(r.parse_str()); return;
    case '[': {
      r.enter_nested();
      r.eat();
      out = nlohmann::ordered_json::array();
      bool first = true;
      while (r.has_next_element(first)) {
        nlohmann::ordered_json element;
        read(r, element);
        out.push_back(std::move(element));
      }
      r.leave_nested();
      r.end_seq();
      return;
    }
    case '{': {
      r.enter_nested();
      r.eat();
      out = nlohmann::ordered_json::object();
      bool first = true;
      while (r.has_next_key(first)) {
        r.eat();
        std::string key(r.parse_str());
        r.parse_object_colon();
        nlohmann::ordered_json value;
        read(r, value);
        out[key] = std::move(value);
      }
      r.leave_nested();
      r.end_map();
      return;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n = r.parse_number();
        switch (n.kind) {
          case Number::Kind::U64: out = n.u; break;
          case Number::Kind::I64: out = n.i; break;
          case Number::Kind::F64: out = n.f; break;
        }
        return;
      }
      r.fail_at_peek(Syntax::ExpectedSomeValue);
  }
}

void Codec<nlohmann::ordered_json>::write(JsonWriter& w, const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: w.null(); return;
    case nlohmann::json::value_t::boolean: w.boolean(v.get<bool>()); return;
    case nlohmann::json::value_t::number_unsigned: w.u64(v.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_integer: w.i64(v.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_float: w.f64(v.get<double>()); return;
    case nlohmann::json::value_t::string: w.string(v.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& e : v) write(w, e);
      w.end_array();
      return;
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write(w, it.value());
      }
      w.end_object();
      return;
    default: w.null(); return;
  }
}

}  // namespace bk::record
