#pragma once
// How values of each C++ type are read from JSON text, read from a parsed JSON
// value, and written. `Codec<T>` is found for every type a record may hold:
// text, booleans, integers of each width, floating point, optional values,
// lists, maps and sets of text, raw JSON values, and the records and
// enumerations described with describe.hpp.
//
// A codec has:
//   static void read(JsonReader&, T&);                 reading from text
//   static void read_value(const J&, T&);              from a parsed value, for J
//                                                      nlohmann::json and ordered_json
//   static void write(JsonWriter&, const T&);          compact or pretty text
//   static nlohmann::json to_value(const T&);          a parsed value

#include <cstdint>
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
#include "engine/record/record_shape.hpp"

namespace bk::record {

// ---------------------------------------------------------------------------
// Parsed-value helpers: failures read from a value carry no position.

[[noreturn]] inline void fail_value(std::string message, ErrorCode code = ErrorCode::Corruption) {
  throw ReadFailure{std::move(message), std::nullopt, code};
}

// What a value is, in messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const nlohmann::json& v);
std::string describe_json(const nlohmann::ordered_json& v);

// "invalid type: {what v is}, expected {expected}"
[[noreturn]] void fail_value_type(const nlohmann::json& v, std::string_view expected);
[[noreturn]] void fail_value_type(const nlohmann::ordered_json& v, std::string_view expected);

// A number held in a parsed value, as the text reader would have seen it.
std::optional<Number> number_of(const nlohmann::json& v);
std::optional<Number> number_of(const nlohmann::ordered_json& v);

// ---------------------------------------------------------------------------
// Text, booleans, integers and floating point: compiled once (codec.cpp).

template <>
struct Codec<std::string> {
  static void read(JsonReader& r, std::string& out);
  static void read_value(const nlohmann::json& v, std::string& out);
  static void read_value(const nlohmann::ordered_json& v, std::string& out);
  static void write(JsonWriter& w, const std::string& v);
  static nlohmann::json to_value(const std::string& v);
};

template <>
struct Codec<bool> {
  static void read(JsonReader& r, bool& out);
  static void read_value(const nlohmann::json& v, bool& out);
  static void read_value(const nlohmann::ordered_json& v, bool& out);
  static void write(JsonWriter& w, bool v);
  static nlohmann::json to_value(bool v);
};

// Integers of each width. `Usize` selects the wording "usize" that some counts
// carry in messages.
template <class I, bool Usize = false>
struct IntCodec {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  static void read(JsonReader& r, I& out);
  static void read_value(const nlohmann::json& v, I& out);
  static void read_value(const nlohmann::ordered_json& v, I& out);
  static void write(JsonWriter& w, I v);
  static nlohmann::json to_value(I v);
};

extern template struct IntCodec<std::uint8_t>;
extern template struct IntCodec<std::uint16_t>;
extern template struct IntCodec<std::uint32_t>;
extern template struct IntCodec<unsigned long>;
extern template struct IntCodec<unsigned long long>;
extern template struct IntCodec<std::int8_t>;
extern template struct IntCodec<std::int16_t>;
extern template struct IntCodec<std::int32_t>;
extern template struct IntCodec<long>;
extern template struct IntCodec<long long>;
extern template struct IntCodec<std::uint64_t, true>;

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> : IntCodec<I> {};

using Usize = IntCodec<std::uint64_t, true>;

// Any JSON number.
template <>
struct Codec<double> {
  static void read(JsonReader& r, double& out);
  static void read_value(const nlohmann::json& v, double& out);
  static void read_value(const nlohmann::ordered_json& v, double& out);
  static void write(JsonWriter& w, double v);
  static nlohmann::json to_value(double v);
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

// ---------------------------------------------------------------------------
// A member type's codec behind plain function pointers, for the reading rules
// shared by all records (record_shape.hpp). The members of plain types are
// compiled once (codec.cpp).

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M, class C>
struct ValueThunks {
  static M& as(void* v) { return *static_cast<M*>(v); }
  static const M& as(const void* v) { return *static_cast<const M*>(v); }

  static void read(JsonReader& r, void* v) { C::read(r, as(v)); }
  static void read_json(const nlohmann::json& j, void* v) { C::read_value(j, as(v)); }
  static void read_ordered(const nlohmann::ordered_json& j, void* v) { C::read_value(j, as(v)); }
  static void write(JsonWriter& w, const void* v) { C::write(w, as(v)); }
  static void to_value(const void* v, nlohmann::json& out) { out = C::to_value(as(v)); }
  static bool absent(const void* v) {
    if constexpr (is_optional<M>::value) return !as(v).has_value();
    else return false;
  }

  static const ValueOps kOps;
};

template <class M, class C>
const ValueOps ValueThunks<M, C>::kOps{&read, &read_json, &read_ordered, &write, &to_value, &absent};

#define BK_RECORD_PLAIN_VALUES(X)                                                                              \
  X(std::string) X(bool) X(double) X(std::uint8_t) X(std::uint16_t) X(std::uint32_t) X(unsigned long)         \
  X(std::int32_t) X(long) X(std::optional<std::string>) X(std::optional<bool>) X(std::optional<std::uint32_t>) \
  X(std::optional<unsigned long>) X(std::optional<long>) X(std::vector<std::string>)
#define BK_RECORD_SHARED_VALUE(M) extern template struct ValueThunks<M, Codec<M>>;
BK_RECORD_PLAIN_VALUES(BK_RECORD_SHARED_VALUE)
#undef BK_RECORD_SHARED_VALUE
extern template struct ValueThunks<std::uint64_t, Usize>;

}  // namespace bk::record
