// The codecs of text, booleans, integers and floating point, and the
// parsed-value helpers, compiled once for every record that holds them.

#include "engine/record/codec.hpp"

#include <limits>

namespace bk::record {
namespace {

template <class J>
std::string describe_value(const J& v) {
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
std::optional<Number> number_in(const J& v) {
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

template <class J>
void read_string_value(const J& v, std::string& out) {
  if (!v.is_string()) fail_value_type(v, "a string");
  out = v.template get_ref<const std::string&>();
}

template <class J>
void read_bool_value(const J& v, bool& out) {
  if (!v.is_boolean()) fail_value_type(v, "a boolean");
  out = v.template get<bool>();
}

double double_of(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return static_cast<double>(n.u);
    case Number::Kind::I64: return static_cast<double>(n.i);
    case Number::Kind::F64: return n.f;
  }
  return 0;
}

template <class J>
void read_double_value(const J& v, double& out) {
  auto n = number_of(v);
  if (!n) fail_value_type(v, "f64");
  out = double_of(*n);
}

// Integers of one width and sign.
template <class I, bool Usize>
struct Integer {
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

  template <class J>
  static void read_value(const J& v, I& out) {
    auto n = number_of(v);
    if (!n) fail_value_type(v, wording());
    if (auto failure = convert(*n, out)) fail_value(std::move(*failure));
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Parsed-value helpers

std::string describe_json(const nlohmann::json& v) { return describe_value(v); }
std::string describe_json(const nlohmann::ordered_json& v) { return describe_value(v); }

void fail_value_type(const nlohmann::json& v, std::string_view expected) {
  fail_value(fmt::format("invalid type: {}, expected {}", describe_value(v), expected));
}
void fail_value_type(const nlohmann::ordered_json& v, std::string_view expected) {
  fail_value(fmt::format("invalid type: {}, expected {}", describe_value(v), expected));
}

std::optional<Number> number_of(const nlohmann::json& v) { return number_in(v); }
std::optional<Number> number_of(const nlohmann::ordered_json& v) { return number_in(v); }

// ---------------------------------------------------------------------------
// Text

void Codec<std::string>::read(JsonReader& r, std::string& out) { out.assign(r.parse_string_value("a string")); }
void Codec<std::string>::read_value(const nlohmann::json& v, std::string& out) { read_string_value(v, out); }
void Codec<std::string>::read_value(const nlohmann::ordered_json& v, std::string& out) { read_string_value(v, out); }
void Codec<std::string>::write(JsonWriter& w, const std::string& v) { w.string(v); }
nlohmann::json Codec<std::string>::to_value(const std::string& v) { return v; }

// ---------------------------------------------------------------------------
// Booleans

void Codec<bool>::read(JsonReader& r, bool& out) {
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
void Codec<bool>::read_value(const nlohmann::json& v, bool& out) { read_bool_value(v, out); }
void Codec<bool>::read_value(const nlohmann::ordered_json& v, bool& out) { read_bool_value(v, out); }
void Codec<bool>::write(JsonWriter& w, bool v) { w.boolean(v); }
nlohmann::json Codec<bool>::to_value(bool v) { return v; }

// ---------------------------------------------------------------------------
// Integers

template <class I, bool Usize>
void IntCodec<I, Usize>::read(JsonReader& r, I& out) {
  using N = Integer<I, Usize>;
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c != '-' && (c < '0' || c > '9')) r.fail_invalid_type(N::wording());
  if (auto failure = N::convert(r.parse_number(), out)) r.fail_data(std::move(*failure));
}
template <class I, bool Usize>
void IntCodec<I, Usize>::read_value(const nlohmann::json& v, I& out) {
  Integer<I, Usize>::read_value(v, out);
}
template <class I, bool Usize>
void IntCodec<I, Usize>::read_value(const nlohmann::ordered_json& v, I& out) {
  Integer<I, Usize>::read_value(v, out);
}
template <class I, bool Usize>
void IntCodec<I, Usize>::write(JsonWriter& w, I v) {
  if constexpr (std::is_unsigned_v<I>) w.u64(v);
  else w.i64(v);
}
template <class I, bool Usize>
nlohmann::json IntCodec<I, Usize>::to_value(I v) {
  if constexpr (std::is_unsigned_v<I>) return static_cast<std::uint64_t>(v);
  else return static_cast<std::int64_t>(v);
}

template struct IntCodec<std::uint8_t>;
template struct IntCodec<std::uint16_t>;
template struct IntCodec<std::uint32_t>;
template struct IntCodec<unsigned long>;
template struct IntCodec<unsigned long long>;
template struct IntCodec<std::int8_t>;
template struct IntCodec<std::int16_t>;
template struct IntCodec<std::int32_t>;
template struct IntCodec<long>;
template struct IntCodec<long long>;
template struct IntCodec<std::uint64_t, true>;

// ---------------------------------------------------------------------------
// Floating point

void Codec<double>::read(JsonReader& r, double& out) {
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c != '-' && (c < '0' || c > '9')) r.fail_invalid_type("f64");
  out = double_of(r.parse_number());
}
void Codec<double>::read_value(const nlohmann::json& v, double& out) { read_double_value(v, out); }
void Codec<double>::read_value(const nlohmann::ordered_json& v, double& out) { read_double_value(v, out); }
void Codec<double>::write(JsonWriter& w, double v) { w.f64(v); }
nlohmann::json Codec<double>::to_value(double v) { return v; }

// ---------------------------------------------------------------------------
// Members of plain types, for every record

#define BK_RECORD_SHARED_VALUE(M) template struct ValueThunks<M, Codec<M>>;
BK_RECORD_PLAIN_VALUES(BK_RECORD_SHARED_VALUE)
#undef BK_RECORD_SHARED_VALUE
template struct ValueThunks<std::uint64_t, Usize>;

}  // namespace bk::record
