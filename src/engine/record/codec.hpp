#pragma once
// How values of each C++ type are read from JSON text, read from a parsed JSON
// value, and written. `Codec<T>` is found for every type a record may hold:
// text, booleans, integers of each width, floating point, optional values,
// lists, maps and sets of text, raw JSON values, and the records and
// enumerations described with describe.hpp.
//
// A codec has:
//   static void read(JsonReader&, T&);                 reading from text
//   template <class J> static void read_value(const J&, T&);   from a parsed value
//   static void write(JsonWriter&, const T&);          compact or pretty text
//   static nlohmann::json to_value(const T&);          a parsed value

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/record/json_reader.hpp"
#include "engine/record/json_writer.hpp"
#include "engine/record/record_codec.hpp"

namespace bk::record {

// ---------------------------------------------------------------------------
// Parsed-value helpers: failures read from a value carry no position.

[[noreturn]] inline void fail_value(std::string message) { throw ReadFailure{std::move(message), std::nullopt}; }

template <class J>
std::string describe_json(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case nlohmann::json::value_t::number_float: return describe_float(v.template get<double>());
    case nlohmann::json::value_t::string: return describe_string(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

template <class J>
[[noreturn]] void fail_value_type(const J& v, std::string_view expected) {
  fail_value(fmt::format("invalid type: {}, expected {}", describe_json(v), expected));
}

// A number held in a parsed value, as the text reader would have seen it.
template <class J>
std::optional<Number> number_of(const J& v) {
  Number n;
  if (v.is_number_unsigned()) {
    n.kind = Number::Kind::U64;
    n.u = v.template get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    auto i = v.template get<std::int64_t>();
    if (i >= 0) {
      n.kind = Number::Kind::U64;
      n.u = static_cast<std::uint64_t>(i);
    } else {
      n.kind = Number::Kind::I64;
      n.i = i;
    }
  } else if (v.is_number_float()) {
    n.kind = Number::Kind::F64;
    n.f = v.template get<double>();
  } else {
    return std::nullopt;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Text

template <>
struct Codec<std::string> {
  static void read(JsonReader& r, std::string& out) { out.assign(r.parse_string_value("a string")); }
  template <class J>
  static void read_value(const J& v, std::string& out) {
    if (!v.is_string()) fail_value_type(v, "a string");
    out = v.template get_ref<const std::string&>();
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

// ---------------------------------------------------------------------------
// Booleans

template <>
struct Codec<bool> {
  static void read(JsonReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
    if (c == 't') {
      r.eat();
      r.parse_ident("rue");
      out = true;
    } else if (c == 'f') {
      r.eat();
      r.parse_ident("alse");
      out = false;
    } else {
      r.fail_invalid_type("a boolean");
    }
  }
  template <class J>
  static void read_value(const J& v, bool& out) {
    if (!v.is_boolean()) fail_value_type(v, "a boolean");
    out = v.template get<bool>();
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static nlohmann::json to_value(bool v) { return v; }
};

// ---------------------------------------------------------------------------
// Integers. `Usize` selects the wording "usize" that some counts carry in messages.

template <class I, bool Usize = false>
struct IntCodec {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);

  static constexpr std::string_view wording() {
    if constexpr (Usize) return "usize";
    else if constexpr (std::is_unsigned_v<I>) {
      if constexpr (sizeof(I) == 1) return "u8";
      else if constexpr (sizeof(I) == 2) return "u16";
      else if constexpr (sizeof(I) == 4) return "u32";
      else return "u64";
    } else {
      if constexpr (sizeof(I) == 1) return "i8";
      else if constexpr (sizeof(I) == 2) return "i16";
      else if constexpr (sizeof(I) == 4) return "i32";
      else return "i64";
    }
  }

  // The failure text for a number that does not fit, or nothing.
  static std::optional<std::string> convert(const Number& n, I& out) {
    using L = std::numeric_limits<I>;
    switch (n.kind) {
      case Number::Kind::U64:
        if (n.u > static_cast<std::uint64_t>(L::max()))
          return fmt::format("invalid value: integer `{}`, expected {}", n.u, wording());
        out = static_cast<I>(n.u);
        return std::nullopt;
      case Number::Kind::I64:
        if constexpr (std::is_unsigned_v<I>) {
          return fmt::format("invalid value: integer `{}`, expected {}", n.i, wording());
        } else {
          if (n.i < static_cast<std::int64_t>(L::min()))
            return fmt::format("invalid value: integer `{}`, expected {}", n.i, wording());
          out = static_cast<I>(n.i);
          return std::nullopt;
        }
      case Number::Kind::F64: return fmt::format("invalid type: {}, expected {}", describe_float(n.f), wording());
    }
    return std::nullopt;
  }

  static void read(JsonReader& r, I& out) {
    int c = r.peek_ws();
    if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
    if (c != '-' && (c < '0' || c > '9')) r.fail_invalid_type(wording());
    if (auto failure = convert(r.parse_number(), out)) r.fail_data(std::move(*failure));
  }
  template <class J>
  static void read_value(const J& v, I& out) {
    auto n = number_of(v);
    if (!n) fail_value_type(v, wording());
    if (auto failure = convert(*n, out)) fail_value(std::move(*failure));
  }
  static void write(JsonWriter& w, I v) {
    if constexpr (std::is_unsigned_v<I>) w.u64(v);
    else w.i64(v);
  }
  static nlohmann::json to_value(I v) {
    if constexpr (std::is_unsigned_v<I>) return static_cast<std::uint64_t>(v);
    else return static_cast<std::int64_t>(v);
  }
};

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> : IntCodec<I> {};

using Usize = IntCodec<std::uint64_t, true>;

// ---------------------------------------------------------------------------
// Floating point: any JSON number.

template <>
struct Codec<double> {
  static double from(const Number& n) {
    switch (n.kind) {
      case Number::Kind::U64: return static_cast<double>(n.u);
      case Number::Kind::I64: return static_cast<double>(n.i);
      case Number::Kind::F64: return n.f;
    }
    return 0;
  }
  static void read(JsonReader& r, double& out) {
    int c = r.peek_ws();
    if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
    if (c != '-' && (c < '0' || c > '9')) r.fail_invalid_type("f64");
    out = from(r.parse_number());
  }
  template <class J>
  static void read_value(const J& v, double& out) {
    auto n = number_of(v);
    if (!n) fail_value_type(v, "f64");
    out = from(*n);
  }
  static void write(JsonWriter& w, double v) { w.f64(v); }
  static nlohmann::json to_value(double v) { return v; }
};

// ---------------------------------------------------------------------------
// Optional values: null (or nothing) is absent.

template <class Inner>
struct OptionalCodec {
  template <class V>
  static void read(JsonReader& r, std::optional<V>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      r.parse_ident("ull");
      out.reset();
      return;
    }
    Inner::read(r, out.emplace());
  }
  template <class J, class V>
  static void read_value(const J& v, std::optional<V>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    Inner::read_value(v, out.emplace());
  }
  template <class V>
  static void write(JsonWriter& w, const std::optional<V>& v) {
    if (v) Inner::write(w, *v);
    else w.null();
  }
  template <class V>
  static nlohmann::json to_value(const std::optional<V>& v) {
    return v ? Inner::to_value(*v) : nlohmann::json(nullptr);
  }
};

template <class V>
struct Codec<std::optional<V>> : OptionalCodec<Codec<V>> {};

// ---------------------------------------------------------------------------
// Lists

template <class Elem>
struct ListCodec {
  template <class V>
  static void read(JsonReader& r, std::vector<V>& out) {
    r.begin_seq("a sequence");
    out.clear();
    bool first = true;
    while (r.has_next_element(first)) Elem::read(r, out.emplace_back());
    r.leave_nested();
    r.end_seq();
  }
  template <class J, class V>
  static void read_value(const J& v, std::vector<V>& out) {
    if (!v.is_array()) fail_value_type(v, "a sequence");
    out.clear();
    for (const auto& e : v) Elem::read_value(e, out.emplace_back());
  }
  template <class V>
  static void write(JsonWriter& w, const std::vector<V>& v) {
    w.begin_array();
    for (const auto& e : v) Elem::write(w, e);
    w.end_array();
  }
  template <class V>
  static nlohmann::json to_value(const std::vector<V>& v) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(Elem::to_value(e));
    return out;
  }
};

template <class V>
struct Codec<std::vector<V>> : ListCodec<Codec<V>> {};

// ---------------------------------------------------------------------------
// Maps from text, kept in ascending byte order of their keys; a key given twice
// keeps its later value.

template <class Elem>
struct MapCodec {
  template <class V>
  static void read(JsonReader& r, std::map<std::string, V>& out) {
    r.begin_map("a map");
    out.clear();
    bool first = true;
    std::string key;
    while (r.has_next_key(first)) {
      r.eat();
      key.assign(r.parse_str());
      r.parse_object_colon();
      V value{};
      Elem::read(r, value);
      out.insert_or_assign(key, std::move(value));
    }
    r.leave_nested();
    r.end_map();
  }
  template <class J, class V>
  static void read_value(const J& v, std::map<std::string, V>& out) {
    if (!v.is_object()) fail_value_type(v, "a map");
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it) {
      V value{};
      Elem::read_value(it.value(), value);
      out.insert_or_assign(it.key(), std::move(value));
    }
  }
  template <class V>
  static void write(JsonWriter& w, const std::map<std::string, V>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Elem::write(w, e);
    }
    w.end_object();
  }
  template <class V>
  static nlohmann::json to_value(const std::map<std::string, V>& v) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, e] : v) out[k] = Elem::to_value(e);
    return out;
  }
};

template <class V>
struct Codec<std::map<std::string, V>> : MapCodec<Codec<V>> {};

// ---------------------------------------------------------------------------
// Sets of text: an array of strings, each once, in ascending byte order.

template <>
struct Codec<std::set<std::string>> {
  static void read(JsonReader& r, std::set<std::string>& out) {
    r.begin_seq("a sequence");
    out.clear();
    bool first = true;
    std::string item;
    while (r.has_next_element(first)) {
      Codec<std::string>::read(r, item);
      out.insert(item);
    }
    r.leave_nested();
    r.end_seq();
  }
  template <class J>
  static void read_value(const J& v, std::set<std::string>& out) {
    if (!v.is_array()) fail_value_type(v, "a sequence");
    out.clear();
    std::string item;
    for (const auto& e : v) {
      Codec<std::string>::read_value(e, item);
      out.insert(item);
    }
  }
  static void write(JsonWriter& w, const std::set<std::string>& v) {
    w.begin_array();
    for (const auto& e : v) w.string(e);
    w.end_array();
  }
  static nlohmann::json to_value(const std::set<std::string>& v) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : v) out.push_back(e);
    return out;
  }
};

// ---------------------------------------------------------------------------
// Raw JSON values, kept as they came (member order included).

template <>
struct Codec<nlohmann::ordered_json> {
  static void read(JsonReader& r, nlohmann::ordered_json& out);
  template <class J>
  static void read_value(const J& v, nlohmann::ordered_json& out) {
    out = nlohmann::ordered_json::parse(v.dump());
  }
  static void write(JsonWriter& w, const nlohmann::ordered_json& v);
  static nlohmann::json to_value(const nlohmann::ordered_json& v) { return nlohmann::json::parse(v.dump()); }
};

}  // namespace bk::record
