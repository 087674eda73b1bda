#pragma once
// Record and enumeration descriptions. A record is described once, next to its
// type, and that one description gives its readers and writers:
//
//   struct ChunkRef { std::string id; std::uint64_t length = 0; std::optional<std::string> note; };
//
//   inline auto describe(bk::record::tag<ChunkRef>) {
//     using namespace bk::record;
//     return record<ChunkRef>("ChunkRef",
//         field("id", &ChunkRef::id),                        // required
//         field<Usize>("length", &ChunkRef::length),         // required, "usize" in messages
//         field("note", &ChunkRef::note).omit_when_absent()) // optional, left out when absent
//         .refuse_unknown_keys();
//   }
//
//   enum class Mode { Shared, Writer };
//   inline auto describe(bk::record::tag<Mode>) {
//     return bk::record::enumeration<Mode>({{"shared", Mode::Shared}, {"writer", Mode::Writer}});
//   }
//
// Field rules. When missing: required (the default for plain members), absent
// (the default for std::optional members; null means absent too), or a default
// (`or_default()` for the type's empty value, `or_value(v)` for another one). Fields
// with a default may also be left off the end of the array form; an optional
// field may only when marked `absent_in_array()`. Writing: always (absent
// optional values as null), `omit_when_absent()`, or `omit_when_default()`.
// `alias()` adds an older key, `check()` a test on the value read,
// `null_as_default()` lets null stand for the default.

#include <bitset>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/record/codec.hpp"

namespace bk::record {

template <class T>
struct tag {};

enum class Missing : std::uint8_t { Required, Absent, Default };
enum class WriteRule : std::uint8_t { Always, OmitWhenAbsent, OmitWhenDefault };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M, class C>
struct Field {
  using Owner = T;
  using Member = M;
  using CodecType = C;

  std::string_view key;
  M T::*member;
  Missing missing = is_optional<M>::value ? Missing::Absent : Missing::Required;
  bool default_in_array = false;
  bool null_is_default = false;
  WriteRule write_rule = WriteRule::Always;
  std::shared_ptr<const M> default_value;
  std::vector<std::string_view> aliases;
  std::function<std::optional<std::string>(const M&)> checker;

  // Missing (or, with null_as_default, null) takes the type's empty value.
  Field or_default() const {
    Field f = *this;
    f.missing = Missing::Default;
    f.default_in_array = true;
    f.default_value = std::make_shared<const M>();
    return f;
  }
  // Missing takes `value`.
  Field or_value(M value) const {
    Field f = or_default();
    f.default_value = std::make_shared<const M>(std::move(value));
    return f;
  }
  Field absent_in_array() const {
    Field f = *this;
    f.default_in_array = true;
    return f;
  }
  Field null_as_default() const {
    Field f = *this;
    f.null_is_default = true;
    return f;
  }
  Field omit_when_absent() const {
    static_assert(is_optional<M>::value, "only optional values can be absent");
    Field f = *this;
    f.write_rule = WriteRule::OmitWhenAbsent;
    return f;
  }
  Field omit_when_default() const {
    Field f = *this;
    f.write_rule = WriteRule::OmitWhenDefault;
    return f;
  }
  Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases.push_back(other);
    return f;
  }
  // `test` returns the failure text for a value that is not acceptable.
  Field check(std::function<std::optional<std::string>(const M&)> test) const {
    Field f = *this;
    f.checker = std::move(test);
    return f;
  }

  void set_default(T& obj) const {
    if constexpr (std::is_copy_assignable_v<M>) {
      if (default_value) {
        obj.*member = *default_value;
        return;
      }
    }
    obj.*member = M{};  // move-only values (secrets) have no default but the empty one
  }
  bool is_default(const T& obj) const {
    if constexpr (std::equality_comparable<M>) return default_value ? obj.*member == *default_value : obj.*member == M{};
    else return false;
  }
  bool skipped_when_writing(const T& obj) const {
    if (write_rule == WriteRule::OmitWhenAbsent) {
      if constexpr (is_optional<M>::value) return !(obj.*member).has_value();
    }
    if (write_rule == WriteRule::OmitWhenDefault) return is_default(obj);
    return false;
  }

  void read(JsonReader& r, T& obj) const {
    if (null_is_default && r.peek_ws() == 'n') {
      r.eat();
      r.parse_ident("ull");
      set_default(obj);
      return;
    }
    C::read(r, obj.*member);
  }
  template <class J>
  void read_value(const J& v, T& obj) const {
    if (null_is_default && v.is_null()) {
      set_default(obj);
      return;
    }
    C::read_value(v, obj.*member);
  }
  std::optional<std::string> check_value(const T& obj) const {
    if (!checker) return std::nullopt;
    return checker(obj.*member);
  }
};

// A field of `member`, read and written with `C` (by default the member type's codec).
template <class C = void, class T, class M>
auto field(std::string_view key, M T::*member) {
  using Used = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  Field<T, M, Used> f;
  f.key = key;
  f.member = member;
  return f;
}

template <class T, class... Fs>
class RecordDesc {
 public:
  using Type = T;
  static constexpr std::size_t kFieldCount = sizeof...(Fs);

  RecordDesc(std::string_view name, Fs... fs) : name_(name), fields_(std::move(fs)...) {
    std::apply([&](const auto&... f) { (keys_.push_back(f.key), ...); }, fields_);
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          ((lookup_.emplace_back(f.key, index), add_aliases(f.aliases, index), ++index), ...);
        },
        fields_);
    array_phrase_ = fmt::format("struct {} with {} element{}", name_, kFieldCount, kFieldCount == 1 ? "" : "s");
  }

  // Keys that name no field fail the read instead of being skipped.
  RecordDesc refuse_unknown_keys() const {
    RecordDesc d = *this;
    d.refuse_unknown_ = true;
    return d;
  }

  std::string_view name() const { return name_; }
  const std::vector<std::string_view>& keys() const { return keys_; }

  // ---- reading text ----
  void read(JsonReader& r, T& obj) const {
    int c = r.peek_ws();
    if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
    if (c == '{') {
      r.enter_nested();
      r.eat();
      read_members(r, obj);
      r.leave_nested();
      r.end_map();
    } else if (c == '[') {
      r.enter_nested();
      r.eat();
      read_elements(r, obj);
      r.leave_nested();
      r.end_seq();
    } else {
      r.fail_invalid_type(fmt::format("struct {}", name_));
    }
  }

  // ---- reading a parsed value ----
  template <class J>
  void read_value(const J& v, T& obj) const {
    if (v.is_object()) {
      std::bitset<kFieldCount + 1> seen;
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        int index = find(key);
        if (index < 0) {
          if (refuse_unknown_) fail_value(unknown_field_message(key), ErrorCode::UnknownName);
          continue;
        }
        if (seen[static_cast<std::size_t>(index)]) fail_value(fmt::format("duplicate field `{}`", keys_[index]));
        with_field(static_cast<std::size_t>(index), [&](const auto& f) {
          f.read_value(it.value(), obj);
          if (auto bad = f.check_value(obj)) fail_value(std::move(*bad));
        });
        seen.set(static_cast<std::size_t>(index));
      }
      settle_missing(seen, obj, [](std::string m) { fail_value(std::move(m)); });
    } else if (v.is_array()) {
      std::size_t len = v.size();
      std::size_t index = 0;
      std::apply(
          [&](const auto&... f) {
            (
                [&] {
                  if (index < len) {
                    f.read_value(v[index], obj);
                    if (auto bad = f.check_value(obj)) fail_value(std::move(*bad));
                  } else if (f.default_in_array) {
                    f.set_default(obj);
                  } else {
                    fail_value(fmt::format("invalid length {}, expected {}", index, array_phrase_));
                  }
                  ++index;
                }(),
                ...);
          },
          fields_);
      if (len > kFieldCount) fail_value(fmt::format("invalid length {}, expected fewer elements in array", len));
    } else {
      fail_value_type(v, fmt::format("struct {}", name_));
    }
  }

  // ---- writing ----
  void write(JsonWriter& w, const T& obj) const {
    w.begin_object();
    write_members(w, obj);
    w.end_object();
  }

  // The members alone, inside an object the caller opened: a tagged union
  // writes its tag first and then the members of the variant's record.
  void write_members(JsonWriter& w, const T& obj) const {
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.skipped_when_writing(obj)) return;
                w.key(f.key);
                std::remove_cvref_t<decltype(f)>::CodecType::write(w, obj.*(f.member));
              }(),
              ...);
        },
        fields_);
  }

  nlohmann::json to_value(const T& obj) const {
    nlohmann::json out = nlohmann::json::object();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (f.skipped_when_writing(obj)) return;
                out[std::string(f.key)] = std::remove_cvref_t<decltype(f)>::CodecType::to_value(obj.*(f.member));
              }(),
              ...);
        },
        fields_);
    return out;
  }

 private:
  void add_aliases(const std::vector<std::string_view>& aliases, std::size_t index) {
    for (auto a : aliases) lookup_.emplace_back(a, index);
  }

  int find(std::string_view key) const {
    for (const auto& [k, i] : lookup_)
      if (k.size() == key.size() && k == key) return static_cast<int>(i);
    return -1;
  }

  template <class F>
  void with_field(std::size_t index, F&& fn) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (fn(std::get<I>(fields_)), 0) : 0), ...);
    }(std::index_sequence_for<Fs...>{});
  }

  std::string unknown_field_message(std::string_view key) const {
    if (keys_.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
    return fmt::format("unknown field `{}`, expected {}", key, expected_list(keys_));
  }

  template <class Fail>
  void settle_missing(const std::bitset<kFieldCount + 1>& seen, T& obj, Fail&& fail) const {
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!seen[index]) {
                  if (f.missing == Missing::Required) fail(fmt::format("missing field `{}`", f.key));
                  if (f.missing == Missing::Default) f.set_default(obj);
                }
                ++index;
              }(),
              ...);
        },
        fields_);
  }

  void read_members(JsonReader& r, T& obj) const {
    std::bitset<kFieldCount + 1> seen;
    bool first = true;
    while (r.has_next_key(first)) {
      r.eat();
      std::string_view key = r.parse_str();
      int index = find(key);
      if (index < 0) {
        if (refuse_unknown_) {
          std::string message = unknown_field_message(key);
          r.settle_map_for_failure();
          r.fail_data(std::move(message), ErrorCode::UnknownName);
        }
        r.parse_object_colon();
        r.ignore_value();
        continue;
      }
      auto i = static_cast<std::size_t>(index);
      if (seen[i]) {
        r.settle_map_for_failure();
        r.fail_data(fmt::format("duplicate field `{}`", keys_[i]));
      }
      r.parse_object_colon();
      with_field(i, [&](const auto& f) {
        f.read(r, obj);
        if (auto bad = f.check_value(obj)) {
          r.settle_map_for_failure();
          r.fail_data(std::move(*bad));
        }
      });
      seen.set(i);
    }
    settle_missing(seen, obj, [&](std::string m) {
      r.settle_map_for_failure();
      r.fail_data(std::move(m));
    });
  }

  void read_elements(JsonReader& r, T& obj) const {
    bool first = true;
    bool ended = false;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!ended && r.has_next_element(first)) {
                  f.read(r, obj);
                  if (auto bad = f.check_value(obj)) {
                    r.settle_seq_for_failure();
                    r.fail_data(std::move(*bad));
                  }
                } else {
                  ended = true;
                  if (!f.default_in_array) {
                    r.settle_seq_for_failure();
                    r.fail_data(fmt::format("invalid length {}, expected {}", index, array_phrase_));
                  }
                  f.set_default(obj);
                }
                ++index;
              }(),
              ...);
        },
        fields_);
  }

  std::string_view name_;
  std::tuple<Fs...> fields_;
  bool refuse_unknown_ = false;
  std::vector<std::string_view> keys_;
  std::vector<std::pair<std::string_view, std::size_t>> lookup_;
  std::string array_phrase_;
};

template <class T, class... Fs>
RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Owner, T> && ...), "every field must belong to the record");
  return RecordDesc<T, Fs...>(name, std::move(fields)...);
}

// ---------------------------------------------------------------------------
// Enumerations of names

template <class E>
class EnumDesc {
 public:
  EnumDesc(std::initializer_list<std::pair<std::string_view, E>> variants) : variants_(variants) {
    for (const auto& v : variants_) names_.push_back(v.first);
  }
  // Accepts another (older) name when reading; it is never written.
  EnumDesc alias(std::string_view name, E value) const {
    EnumDesc d = *this;
    d.aliases_.emplace_back(name, value);
    return d;
  }

  // Names the unknown-variant message lists instead of the variant names, for
  // enumerations whose message also lists older spellings in an order of its own.
  EnumDesc listed_as(std::initializer_list<std::string_view> names) const {
    EnumDesc d = *this;
    d.names_.assign(names);
    return d;
  }

  const E* find(std::string_view name) const {
    for (const auto& v : variants_)
      if (v.first == name) return &v.second;
    for (const auto& v : aliases_)
      if (v.first == name) return &v.second;
    return nullptr;
  }
  std::string_view name_of(E value) const {
    for (const auto& v : variants_)
      if (v.second == value) return v.first;
    return {};
  }
  std::string unknown_variant_message(std::string_view text) const {
    if (names_.empty()) return fmt::format("unknown variant `{}`, there are no variants", text);
    return fmt::format("unknown variant `{}`, expected {}", text, expected_list(names_));
  }
  const std::vector<std::string_view>& names() const { return names_; }

  void read(JsonReader& r, E& out) const {
    int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      out = variant(r, r.parse_str());
      return;
    }
    if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
    if (c != '{') r.fail_at_peek(Syntax::ExpectedSomeValue);
    // {"name": null}
    r.enter_nested();
    r.eat();
    out = variant(r, r.parse_string_value("variant identifier"));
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
      return;
    }
    if (close == JsonReader::kEof) r.fail(Syntax::EofWhileParsingObject);
    r.fail(Syntax::ExpectedSomeValue);
  }

  template <class J>
  void read_value(const J& v, E& out) const {
    if (v.is_string()) {
      out = variant_value(v.template get_ref<const std::string&>());
      return;
    }
    if (!v.is_object()) fail_value_type(v, "string or map");
    if (v.size() != 1) fail_value(fmt::format("invalid length {}, expected map with a single key", v.size()));
    auto it = v.begin();
    out = variant_value(it.key());
    if (!it.value().is_null()) fail_value_type(it.value(), "unit variant");
  }

  void write(JsonWriter& w, E value) const { w.string(name_of(value)); }
  nlohmann::json to_value(E value) const { return std::string(name_of(value)); }

 private:
  E variant(JsonReader& r, std::string_view text) const {
    if (const E* e = find(text)) return *e;
    r.fail_data(unknown_variant_message(text), ErrorCode::UnknownName);
  }
  E variant_value(const std::string& text) const {
    if (const E* e = find(text)) return *e;
    fail_value(unknown_variant_message(text), ErrorCode::UnknownName);
  }

  std::vector<std::pair<std::string_view, E>> variants_;
  std::vector<std::pair<std::string_view, E>> aliases_;
  std::vector<std::string_view> names_;
};

template <class E>
EnumDesc<E> enumeration(std::initializer_list<std::pair<std::string_view, E>> variants) {
  return EnumDesc<E>(variants);
}

// ---------------------------------------------------------------------------
// Finding a type's description

template <class T>
concept Described = requires { describe(tag<T>{}); };

// The description of `T`, built once.
template <Described T>
const auto& description_of() {
  static const auto d = describe(tag<T>{});
  return d;
}

template <Described T>
struct Codec<T> {
  static void read(JsonReader& r, T& out) { description_of<T>().read(r, out); }
  template <class J>
  static void read_value(const J& v, T& out) {
    description_of<T>().read_value(v, out);
  }
  static void write(JsonWriter& w, const T& v) { description_of<T>().write(w, v); }
  static nlohmann::json to_value(const T& v) { return description_of<T>().to_value(v); }
};

}  // namespace bk::record
