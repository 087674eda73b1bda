#pragma once
// Record descriptions. A record is described once, in its type's source file,
// and that one description gives its readers and writers; the type's header
// declares the codec (record_codec.hpp):
//
//   struct ChunkRef { std::string id; std::uint64_t length = 0; std::optional<std::string> note; };
//
//   auto describe(bk::record::tag<ChunkRef>) {
//     using namespace bk::record;
//     return record<ChunkRef>("ChunkRef",
//         field("id", &ChunkRef::id),                        // required
//         field<Usize>("length", &ChunkRef::length),         // required, "usize" in messages
//         field("note", &ChunkRef::note).omit_when_absent()) // optional, left out when absent
//         .refuse_unknown_keys();
//   }
//   const bk::record::RecordCodec<ChunkRef>& record_codec(bk::record::tag<ChunkRef>) {
//     return bk::record::described_codec<ChunkRef>();
//   }
//
// Field rules. When missing: required (the default for plain members), absent
// (the default for std::optional members; null means absent too), a default
// (`or_default()` for the type's empty value, `or_value(v)` for another one), or
// a failure with a message of the record's own (`or_fail(text)`). Fields with a
// default may also be left off the end of the array form; an optional field may
// only when marked `absent_in_array()`. Writing: always (absent optional values
// as null), `omit_when_absent()`, or `omit_when_default()`. `alias()` adds an
// older key, `check()` a test on the value read (a plain function),
// `null_as_default()` lets null stand for the default.
//
// Enumerations are described with enumeration.hpp, tagged forms with tagged.hpp.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/record/codec.hpp"
#include "engine/record/enumeration.hpp"
#include "engine/record/record_shape.hpp"

namespace bk::record {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M, class C>
struct FieldThunks;

template <class T, class M, class C>
struct Field : FieldShape {
  using Owner = T;
  using Member = M;
  using CodecType = C;
  // A default other than the empty value, for types that can be copied.
  using Default = std::conditional_t<std::is_copy_constructible_v<M>, std::optional<M>, std::monostate>;
  using Check = std::optional<std::string> (*)(const M&);

  M T::*member = nullptr;
  Default default_value{};
  Check checker = nullptr;

  Field(std::string_view k, M T::*m) : member(m) {
    key = k;
    missing = is_optional<M>::value ? Missing::Absent : Missing::Required;
    ops = &FieldThunks<T, M, C>::kOps;
  }

  // Missing (or, with null_as_default, null) takes the type's empty value.
  Field or_default() const {
    Field f = *this;
    f.missing = Missing::Default;
    f.default_in_array = true;
    return f;
  }
  // Missing takes `value`.
  Field or_value(M value) const {
    static_assert(std::is_copy_constructible_v<M>, "only values that can be copied have a default of their own");
    Field f = or_default();
    f.default_value = std::move(value);
    return f;
  }
  // Missing fails with `message` instead of the missing-field message.
  Field or_fail(std::string_view message) const {
    Field f = *this;
    f.missing = Missing::Fail;
    f.missing_message = message;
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
    f.ops = &FieldThunks<T, M, C>::kComparingOps;
    return f;
  }
  Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases.push_back(other);
    return f;
  }
  // `test` returns the failure text for a value that is not acceptable.
  Field check(Check test) const {
    Field f = *this;
    f.checker = test;
    f.checked = test != nullptr;
    return f;
  }

  void set_default(T& obj) const {
    if constexpr (std::is_copy_constructible_v<M>) {
      if (default_value) {
        obj.*member = *default_value;
        return;
      }
    }
    obj.*member = M{};  // move-only values (secrets) have no default but the empty one
  }
  bool is_default(const T& obj) const {
    if constexpr (!std::equality_comparable<M>) {
      return false;
    } else if constexpr (std::is_copy_constructible_v<M>) {
      return default_value ? obj.*member == *default_value : obj.*member == M{};
    } else {
      return obj.*member == M{};
    }
  }
};

// The functions a field of member type `M` read with `C` lends the shared
// reading rules.
template <class T, class M, class C>
struct FieldThunks {
  using F = Field<T, M, C>;
  static const F& self(const FieldShape& s) { return static_cast<const F&>(s); }
  static M& member(const FieldShape& s, void* obj) { return static_cast<T*>(obj)->*self(s).member; }
  static const M& member(const FieldShape& s, const void* obj) { return static_cast<const T*>(obj)->*self(s).member; }

  static void read(const FieldShape& s, JsonReader& r, void* obj) { C::read(r, member(s, obj)); }
  static void read_json(const FieldShape& s, const nlohmann::json& v, void* obj) { C::read_value(v, member(s, obj)); }
  static void read_ordered(const FieldShape& s, const nlohmann::ordered_json& v, void* obj) {
    C::read_value(v, member(s, obj));
  }
  static void set_default(const FieldShape& s, void* obj) { self(s).set_default(*static_cast<T*>(obj)); }
  static std::optional<std::string> check(const FieldShape& s, const void* obj) {
    return self(s).checker(member(s, obj));
  }

  // Only fields left out when they hold their default compare values.
  template <bool kCompares>
  static bool omitted(const FieldShape& s, const void* obj) {
    if constexpr (kCompares) {
      if (s.write_rule == WriteRule::OmitWhenDefault) return self(s).is_default(*static_cast<const T*>(obj));
    }
    if constexpr (is_optional<M>::value) {
      return s.write_rule == WriteRule::OmitWhenAbsent && !member(s, obj).has_value();
    } else {
      return false;
    }
  }
  template <bool kCompares>
  static void write(const FieldShape& s, JsonWriter& w, const void* obj) {
    if (omitted<kCompares>(s, obj)) return;
    w.key(s.key);
    C::write(w, member(s, obj));
  }
  template <bool kCompares>
  static void add_to(const FieldShape& s, const void* obj, nlohmann::json& object) {
    if (omitted<kCompares>(s, obj)) return;
    object[std::string(s.key)] = C::to_value(member(s, obj));
  }

  static constexpr FieldOps kOps{&read, &read_json, &read_ordered, &write<false>, &add_to<false>, &set_default, &check};
  static constexpr FieldOps kComparingOps{&read,        &read_json,   &read_ordered, &write<true>,
                                          &add_to<true>, &set_default, &check};
};

// A field of `member`, read and written with `C` (by default the member type's codec).
template <class C = void, class T, class M>
auto field(std::string_view key, M T::*member) {
  using Used = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  return Field<T, M, Used>(key, member);
}

// Parts of a description (fields, variants) kept in a tuple, and the shape
// that reads them through pointers: a copy points at its own parts.
template <class Shape, class Part, class... Parts>
class ShapedParts {
 public:
  ShapedParts(const ShapedParts& other) : parts_(other.parts_), shape_(other.shape_) { point(); }
  ShapedParts& operator=(const ShapedParts&) = delete;

 protected:
  ShapedParts(Shape shape, Parts... parts) : parts_(std::move(parts)...), shape_(std::move(shape)) { point(); }

  std::tuple<Parts...> parts_;
  Shape shape_;

 private:
  void point() {
    std::apply([&](const auto&... p) { shape_.set_parts({static_cast<const Part*>(&p)...}); }, parts_);
  }
};

template <class T, class... Fs>
class RecordDesc : public ShapedParts<RecordShape, FieldShape, Fs...> {
  using Base = ShapedParts<RecordShape, FieldShape, Fs...>;

 public:
  using Type = T;
  static constexpr std::size_t kFieldCount = sizeof...(Fs);
  static_assert(kFieldCount <= RecordShape::kMaxFields, "too many fields for one record");

  RecordDesc(std::string_view name, Fs... fs) : Base(RecordShape(name), std::move(fs)...) {}

  // Keys that name no field fail the read instead of being skipped.
  RecordDesc refuse_unknown_keys() const {
    RecordDesc d = *this;
    d.shape_.refuse_unknown_keys();
    return d;
  }

  std::string_view name() const { return this->shape_.name(); }
  const std::vector<std::string_view>& keys() const { return this->shape_.keys(); }
  const RecordShape& shape() const { return this->shape_; }

  void read(JsonReader& r, T& obj) const { this->shape_.read(r, &obj); }
  template <class J>
  void read_value(const J& v, T& obj) const {
    this->shape_.read_value(v, &obj);
  }
  void write(JsonWriter& w, const T& obj) const { this->shape_.write(w, &obj); }
  // The members alone, inside an object the caller opened.
  void write_members(JsonWriter& w, const T& obj) const { this->shape_.write_members(w, &obj); }
  nlohmann::json to_value(const T& obj) const { return this->shape_.to_value(&obj); }
};

template <class T, class... Fs>
RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::Owner, T> && ...), "every field must belong to the record");
  return RecordDesc<T, Fs...>(name, std::move(fields)...);
}

// ---------------------------------------------------------------------------
// Codecs of described types

// Types described where they are used read and write through their description.
template <class T>
  requires(!std::is_enum_v<T> && Described<T> && !DeclaredCodec<T>)
struct Codec<T> {
  static void read(JsonReader& r, T& out) { description_of<T>().read(r, out); }
  template <class J>
  static void read_value(const J& v, T& out) {
    description_of<T>().read_value(v, out);
  }
  static void write(JsonWriter& w, const T& v) { description_of<T>().write(w, v); }
  static nlohmann::json to_value(const T& v) { return description_of<T>().to_value(v); }
};

// The codec a declared type's source file builds from its description.
template <Described T>
class DescribedCodec final : public RecordCodec<T> {
 public:
  void read(JsonReader& r, T& out) const override { description_of<T>().read(r, out); }
  void read_value(const nlohmann::json& v, T& out) const override { description_of<T>().read_value(v, out); }
  void read_value(const nlohmann::ordered_json& v, T& out) const override { description_of<T>().read_value(v, out); }
  void write(JsonWriter& w, const T& v) const override { description_of<T>().write(w, v); }
  nlohmann::json to_value(const T& v) const override { return description_of<T>().to_value(v); }
  const RecordShape* members() const override {
    if constexpr (requires { description_of<T>().shape(); }) return &description_of<T>().shape();
    else return nullptr;
  }
};

template <Described T>
const RecordCodec<T>& described_codec() {
  static const DescribedCodec<T> codec{};
  return codec;
}

}  // namespace bk::record
