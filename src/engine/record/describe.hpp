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
#include <stdexcept>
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

// The value a field of member type `M` takes when missing: the empty value,
// or one of the description's own.
template <class M, bool kOwn>
struct FieldDefault {
  static const M& get(const FieldDefault&) {
    static const M empty{};
    return empty;
  }
};
template <class M>
struct FieldDefault<M, true> {
  M value;
  static const M& get(const FieldDefault& d) { return d.value; }
};

// The record's side of a field of member type `M`: where the member lies, its
// default and its check (whatever codec reads it). Fields without a default
// of their own copy as plain data, which keeps descriptions cheap to build.
template <class T, class M, bool kOwnDefault>
struct FieldOf : FieldShape {
  using Check = std::optional<std::string> (*)(const M&);

  M T::*member_ptr = nullptr;
  Check checker = nullptr;
  [[no_unique_address]] FieldDefault<M, kOwnDefault> default_value{};

  static const FieldOf& of(const FieldShape& s) { return static_cast<const FieldOf&>(s); }
  static M& at(const FieldShape& s, void* obj) { return static_cast<T*>(obj)->*of(s).member_ptr; }
  static void* member(const FieldShape& s, void* obj) { return &at(s, obj); }
  static void set_default(const FieldShape& s, void* obj) {
    if constexpr (kOwnDefault) at(s, obj) = of(s).default_value.value;
    else at(s, obj) = M{};  // move-only values (secrets) have no default but the empty one
  }
  static bool is_default(const FieldShape& s, const void* obj) {
    if constexpr (std::equality_comparable<M>) return at(s, const_cast<void*>(obj)) == FieldDefault<M, kOwnDefault>::get(of(s).default_value);
    else return false;
  }
  static std::optional<std::string> check(const FieldShape& s, const void* obj) {
    return of(s).checker(at(s, const_cast<void*>(obj)));
  }

  static constexpr FieldOps kOps{&member, &set_default, nullptr, &check};
  // Only fields left out when they hold their default compare values.
  static constexpr FieldOps kComparingOps{&member, &set_default, &is_default, &check};
};

template <class T, class M, class C, bool kOwnDefault = false>
struct Field : FieldOf<T, M, kOwnDefault> {
  using Owner = T;
  using Member = M;
  using CodecType = C;
  using Base = FieldOf<T, M, kOwnDefault>;
  using typename Base::Check;

  Field(std::string_view k, M T::*m) {
    this->key = k;
    this->member_ptr = m;
    this->missing = is_optional<M>::value ? Missing::Absent : Missing::Required;
    this->ops = &Base::kOps;
    this->value = &ValueThunks<M, C>::kOps;
  }
  // The same field with a default of its own.
  Field(Field<T, M, C, false>&& other, M default_value)
    requires kOwnDefault
      : Base{static_cast<const FieldShape&>(other), other.member_ptr, other.checker, {std::move(default_value)}} {
    this->ops = this->write_rule == WriteRule::OmitWhenDefault ? &Base::kComparingOps : &Base::kOps;
  }

  // Each option changes a temporary field in place (an lvalue field is copied).

  // Missing (or, with null_as_default, null) takes the type's empty value.
  Field&& or_default() && {
    this->missing = Missing::Default;
    this->default_in_array = true;
    return std::move(*this);
  }
  // Missing takes `value`.
  Field<T, M, C, true> or_value(M v) && {
    static_assert(std::is_copy_constructible_v<M>, "only values that can be copied have a default of their own");
    if constexpr (kOwnDefault) {
      this->default_value.value = std::move(v);
      return std::move(*this).or_default();
    } else {
      return Field<T, M, C, true>(std::move(*this).or_default(), std::move(v));
    }
  }
  // Missing fails with `message` instead of the missing-field message.
  Field&& or_fail(std::string_view message) && {
    this->missing = Missing::Fail;
    this->missing_message = message;
    return std::move(*this);
  }
  Field&& absent_in_array() && {
    this->default_in_array = true;
    return std::move(*this);
  }
  Field&& null_as_default() && {
    this->null_is_default = true;
    return std::move(*this);
  }
  Field&& omit_when_absent() && {
    static_assert(is_optional<M>::value, "only optional values can be absent");
    this->write_rule = WriteRule::OmitWhenAbsent;
    return std::move(*this);
  }
  Field&& omit_when_default() && {
    this->write_rule = WriteRule::OmitWhenDefault;
    this->ops = &Base::kComparingOps;
    return std::move(*this);
  }
  // At most two per field.
  Field&& alias(std::string_view other) && {
    if (this->alias_count == this->aliases.size()) throw std::logic_error("a field has at most two older keys");
    this->aliases[this->alias_count++] = other;
    return std::move(*this);
  }
  // `test` returns the failure text for a value that is not acceptable.
  Field&& check(Check test) && {
    this->checker = test;
    this->checked = test != nullptr;
    return std::move(*this);
  }

  Field or_default() const& { return Field(*this).or_default(); }
  Field<T, M, C, true> or_value(M v) const& { return Field(*this).or_value(std::move(v)); }
  Field or_fail(std::string_view message) const& { return Field(*this).or_fail(message); }
  Field absent_in_array() const& { return Field(*this).absent_in_array(); }
  Field null_as_default() const& { return Field(*this).null_as_default(); }
  Field omit_when_absent() const& { return Field(*this).omit_when_absent(); }
  Field omit_when_default() const& { return Field(*this).omit_when_default(); }
  Field alias(std::string_view other) const& { return Field(*this).alias(other); }
  Field check(Check test) const& { return Field(*this).check(test); }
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
  ShapedParts(ShapedParts&& other) : parts_(std::move(other.parts_)), shape_(std::move(other.shape_)) {
    point();
  }
  ShapedParts& operator=(const ShapedParts&) = delete;

 protected:
  template <class... Given>
  ShapedParts(Shape shape, Given&&... parts) : parts_(std::forward<Given>(parts)...), shape_(std::move(shape)) {
    point();
  }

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

  template <class... Given>
  explicit RecordDesc(std::string_view name, Given&&... fields) : Base(RecordShape(name), std::forward<Given>(fields)...) {}

  // Keys that name no field fail the read instead of being skipped.
  RecordDesc refuse_unknown_keys() const& { return RecordDesc(*this).refuse_unknown_keys(); }
  RecordDesc refuse_unknown_keys() && {
    this->shape_.refuse_unknown_keys();
    return std::move(*this);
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
auto record(std::string_view name, Fs&&... fields) {
  static_assert((std::is_same_v<typename std::decay_t<Fs>::Owner, T> && ...), "every field must belong to the record");
  return RecordDesc<T, std::decay_t<Fs>...>(name, std::forward<Fs>(fields)...);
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
