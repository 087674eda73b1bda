#pragma once
// Tagged forms: one member names the variant, and the variant's members stand
// beside it or inside it. Described once; the description reads text (through
// the pull reader) and parsed values by the same rules, and writes both.
//
//   // A std::variant member, one alternative per variant:
//   tagged<OutItem>("OutItem", &OutItem::item, external_tag(),
//                   variant<OutEntry>("Entry"), variant<OutKeep>("Keep"));
//   // An enumeration member names the variant; each variant reads its own
//   // record over the same type:
//   tagged<KeySlot>("KeySlot", &KeySlot::type, internal_tag("type"),
//                   variant("passphrase", SlotType::Passphrase, record<KeySlot>(...)),
//                   variant("recovery_key", SlotType::RecoveryKey, record<KeySlot>(...)));
//
// `unit<A>(name)` and `unit(name, value)` are variants without members.
//
// Forms, as written and read:
//   external_tag()          {"Name": {members}}, a unit variant as the bare string "Name"
//                           (a string for a variant with members: "invalid type: unit
//                           variant, expected struct variant").
//   internal_tag("kind")    {"kind": "name", members...}, the tag written first and read
//                           anywhere among the members (those before it are held as
//                           parsed values until it comes); also the array
//                           ["name", member values...]. Keys of a unit variant are
//                           skipped. Other values: "invalid type: ..., expected
//                           internally tagged enum Name".
//   adjacent_tag("t", "c")  {"t": "name", "c": {members}} in any order, "c" left out for a
//                           unit variant; also the array ["name", {members}].
// A missing tag fails with "missing field `kind`", a tag that is not a string
// with "invalid type: ..., expected variant identifier", an unknown one with
// the unknown-variant message of enumerations. `unusable_tag(message)` puts one
// message of the record's own in place of all of those (and, under an internal
// tag, of every value that is not an object).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/record/describe.hpp"

namespace bk::record {

enum class TagForm : std::uint8_t { External, Internal, Adjacent };

struct TagStyle {
  TagForm form = TagForm::External;
  std::string_view tag;      // internal and adjacent forms
  std::string_view content;  // adjacent form
};

inline TagStyle external_tag() { return {TagForm::External, {}, {}}; }
inline TagStyle internal_tag(std::string_view tag) { return {TagForm::Internal, tag, {}}; }
inline TagStyle adjacent_tag(std::string_view tag, std::string_view content) {
  return {TagForm::Adjacent, tag, content};
}

struct VariantShape;

// What a variant does with the value that holds it.
struct VariantOps {
  // Makes `obj` hold this variant with empty members; returns the object its
  // members are read into.
  void* (*start)(const VariantShape&, void* obj);
  bool (*holds)(const VariantShape&, const void* obj);
  const void* (*payload)(const VariantShape&, const void* obj);
  // The members' record, for reading them beside the tag; null when the
  // variant's codec has none.
  const RecordShape* (*members)(const VariantShape&);
  // The members read and written as one value.
  void (*read)(const VariantShape&, JsonReader&, void* payload);
  void (*read_json)(const VariantShape&, const nlohmann::json&, void* payload);
  void (*read_ordered)(const VariantShape&, const nlohmann::ordered_json&, void* payload);
  void (*write)(const VariantShape&, JsonWriter&, const void* payload);
  void (*to_value)(const VariantShape&, const void* payload, nlohmann::json& out);
};

struct VariantShape {
  std::string_view name;
  bool unit = false;
  const VariantOps* ops = nullptr;
};

class TaggedShape {
 public:
  TaggedShape(std::string_view name, TagStyle style);

  // The variants, in declaration order; they must outlive the shape.
  void set_parts(std::vector<const VariantShape*> variants);
  void set_unusable_tag(std::string_view message) { unusable_tag_ = message; }

  void read(JsonReader& r, void* obj) const;
  void read_value(const nlohmann::json& v, void* obj) const;
  void read_value(const nlohmann::ordered_json& v, void* obj) const;
  void write(JsonWriter& w, const void* obj) const;
  nlohmann::json to_value(const void* obj) const;

 private:
  const VariantShape* find(std::string_view name) const;
  const VariantShape& held(const void* obj) const;
  std::string unknown_variant(std::string_view name) const;
  [[noreturn]] void fail_tag(JsonReader& r, std::string message, ErrorCode code = ErrorCode::Corruption) const;
  [[noreturn]] void fail_tag_value(std::string message, ErrorCode code = ErrorCode::Corruption) const;
  template <class J>
  [[noreturn]] void fail_tag_type(const J& v, std::string_view expected) const;
  const VariantShape& read_tag(JsonReader& r) const;
  const VariantShape& take_tag(JsonReader& r, const VariantShape* earlier) const;
  template <class J>
  const VariantShape& tag_of(const J& v) const;

  void read_external(JsonReader& r, void* obj) const;
  void read_internal(JsonReader& r, void* obj) const;
  void read_internal_members(JsonReader& r, void* obj) const;
  void read_internal_elements(JsonReader& r, void* obj) const;
  void read_adjacent(JsonReader& r, void* obj) const;
  void read_content(JsonReader& r, const VariantShape& v, void* payload) const;
  template <class J>
  void read_value_of(const J& v, void* obj) const;
  template <class J>
  void read_external_value(const J& v, void* obj) const;
  template <class J>
  void read_internal_value(const J& v, void* obj) const;
  template <class J>
  void read_adjacent_value(const J& v, void* obj) const;
  template <class J>
  void read_content_value(const J& content, const VariantShape& v, void* payload) const;

  std::string_view name_;
  TagStyle style_;
  std::vector<const VariantShape*> variants_;
  std::vector<std::string_view> names_;
  std::string expected_;  // "enum X", "internally tagged enum X", "adjacently tagged enum X"
  std::string_view unusable_tag_;
};

// ---------------------------------------------------------------------------
// Variants as written in a description, before they know the type holding them

template <class A, class Desc>
struct AlternativeSpec {
  std::string_view name;
  Desc members;
};
template <class A>
struct AlternativeSpec<A, void> {
  std::string_view name;
};
template <class A>
struct UnitAlternativeSpec {
  std::string_view name;
};
template <class E, class Desc>
struct FlatSpec {
  std::string_view name;
  E value;
  Desc members;
};
template <class E>
struct FlatUnitSpec {
  std::string_view name;
  E value;
};

// The variant held as alternative `A` of the std::variant member; its members
// are A's record.
template <class A>
AlternativeSpec<A, void> variant(std::string_view name) {
  return {name};
}
// The same, with a record of A's members of the tagged form's own.
template <class A, class... Fs>
AlternativeSpec<A, RecordDesc<A, Fs...>> variant(std::string_view name, RecordDesc<A, Fs...> members) {
  return {name, std::move(members)};
}
// The variant named by `value` of the enumeration member, whose members are a
// record over the tagged type itself.
template <class E, class T, class... Fs>
  requires std::is_enum_v<E>
FlatSpec<E, RecordDesc<T, Fs...>> variant(std::string_view name, E value, RecordDesc<T, Fs...> members) {
  return {name, value, std::move(members)};
}
template <class A>
UnitAlternativeSpec<A> unit(std::string_view name) {
  return {name};
}
template <class E>
  requires std::is_enum_v<E>
FlatUnitSpec<E> unit(std::string_view name, E value) {
  return {name, value};
}

// ---------------------------------------------------------------------------
// Variants bound to the type and member that hold them

namespace detail {

template <class A, class V>
struct alternative_index;
template <class A, class... As>
struct alternative_index<A, std::variant<As...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<A, As>...};
    std::size_t found = sizeof...(As);
    for (std::size_t i = 0; i < sizeof...(As); ++i)
      if (same[i]) found = i;
    return found;
  }();
  static_assert(value < sizeof...(As), "the variant member has no such alternative");
};

template <class A>
const RecordShape* members_of() {
  if constexpr (DeclaredCodec<A>) {
    return record_codec(tag<A>{}).members();
  } else if constexpr (requires { description_of<A>().shape(); }) {
    return &description_of<A>().shape();
  } else {
    return nullptr;
  }
}

// One bound variant: `Holder` says where it lives, `P` is the type of its
// members, `Desc` their own record (or void: P's codec); a unit variant has none.
template <class T, class P, class Desc, class Holder, bool kUnit = false>
struct VariantEntry : VariantShape {
  Holder holder;
  [[no_unique_address]] std::conditional_t<std::is_void_v<Desc>, std::monostate, Desc> members_desc;

  static const VariantEntry& self(const VariantShape& s) { return static_cast<const VariantEntry&>(s); }
  static P& payload_of(void* p) { return *static_cast<P*>(p); }
  static const P& payload_of(const void* p) { return *static_cast<const P*>(p); }

  static void* start(const VariantShape& s, void* obj) { return self(s).holder.start(*static_cast<T*>(obj)); }
  static bool holds(const VariantShape& s, const void* obj) {
    return self(s).holder.holds(*static_cast<const T*>(obj));
  }
  static const void* payload(const VariantShape& s, const void* obj) {
    return self(s).holder.payload(*static_cast<const T*>(obj));
  }
  static const RecordShape* members(const VariantShape& s) {
    if constexpr (kUnit) return nullptr;
    else if constexpr (!std::is_void_v<Desc>) return &self(s).members_desc.shape();
    else return members_of<P>();
  }
  static void read(const VariantShape& s, JsonReader& r, void* p) {
    if constexpr (!std::is_void_v<Desc>) self(s).members_desc.read(r, payload_of(p));
    else if constexpr (!kUnit) Codec<P>::read(r, payload_of(p));
  }
  static void read_json(const VariantShape& s, const nlohmann::json& v, void* p) {
    if constexpr (!std::is_void_v<Desc>) self(s).members_desc.read_value(v, payload_of(p));
    else if constexpr (!kUnit) Codec<P>::read_value(v, payload_of(p));
  }
  static void read_ordered(const VariantShape& s, const nlohmann::ordered_json& v, void* p) {
    if constexpr (!std::is_void_v<Desc>) self(s).members_desc.read_value(v, payload_of(p));
    else if constexpr (!kUnit) Codec<P>::read_value(v, payload_of(p));
  }
  static void write(const VariantShape& s, JsonWriter& w, const void* p) {
    if constexpr (!std::is_void_v<Desc>) self(s).members_desc.write(w, payload_of(p));
    else if constexpr (!kUnit) Codec<P>::write(w, payload_of(p));
  }
  static void to_value(const VariantShape& s, const void* p, nlohmann::json& out) {
    if constexpr (!std::is_void_v<Desc>) out = self(s).members_desc.to_value(payload_of(p));
    else if constexpr (!kUnit) out = Codec<P>::to_value(payload_of(p));
  }
  static constexpr VariantOps kOps{&start,     &holds,        &payload, &members, &read,
                                   &read_json, &read_ordered, &write,   &to_value};

  VariantEntry(std::string_view n, Holder h, auto&&... desc)
      : holder(std::move(h)), members_desc(std::forward<decltype(desc)>(desc)...) {
    name = n;
    unit = kUnit;
    ops = &kOps;
  }
};

// Alternative `I` of the std::variant member.
template <class T, class V, std::size_t I>
struct InVariant {
  V T::*member;
  void* start(T& obj) const { return &(obj.*member).template emplace<I>(); }
  bool holds(const T& obj) const { return (obj.*member).index() == I; }
  const void* payload(const T& obj) const { return &std::get<I>(obj.*member); }
};

// The whole value, named by `value` of the enumeration member.
template <class T, class E>
struct ByEnum {
  E T::*member;
  E value;
  void* start(T& obj) const {
    obj = T{};
    obj.*member = value;
    return &obj;
  }
  bool holds(const T& obj) const { return obj.*member == value; }
  const void* payload(const T& obj) const { return &obj; }
};

template <class T, class S, class Spec>
struct Bind;

template <class T, class V, class A, class Desc>
struct Bind<T, V, AlternativeSpec<A, Desc>> {
  static constexpr std::size_t kIndex = alternative_index<A, V>::value;
  using Entry = VariantEntry<T, A, Desc, InVariant<T, V, kIndex>>;
  static Entry make(V T::*member, AlternativeSpec<A, Desc> spec) {
    if constexpr (std::is_void_v<Desc>) return Entry(spec.name, {member});
    else return Entry(spec.name, {member}, std::move(spec.members));
  }
};

template <class T, class V, class A>
struct Bind<T, V, UnitAlternativeSpec<A>> {
  static constexpr std::size_t kIndex = alternative_index<A, V>::value;
  using Entry = VariantEntry<T, A, void, InVariant<T, V, kIndex>, true>;
  static Entry make(V T::*member, UnitAlternativeSpec<A> spec) { return Entry(spec.name, {member}); }
};

template <class T, class E, class Desc>
struct Bind<T, E, FlatSpec<E, Desc>> {
  static_assert(std::is_same_v<typename Desc::Type, T>, "a variant's record must be over the tagged type");
  using Entry = VariantEntry<T, T, Desc, ByEnum<T, E>>;
  static Entry make(E T::*member, FlatSpec<E, Desc> spec) {
    return Entry(spec.name, {member, spec.value}, std::move(spec.members));
  }
};

template <class T, class E>
struct Bind<T, E, FlatUnitSpec<E>> {
  using Entry = VariantEntry<T, T, void, ByEnum<T, E>, true>;
  static Entry make(E T::*member, FlatUnitSpec<E> spec) { return Entry(spec.name, {member, spec.value}); }
};

}  // namespace detail

template <class T, class... Entries>
class TaggedDesc : public ShapedParts<TaggedShape, VariantShape, Entries...> {
  using Base = ShapedParts<TaggedShape, VariantShape, Entries...>;

 public:
  using Type = T;

  TaggedDesc(std::string_view name, TagStyle style, Entries... entries)
      : Base(TaggedShape(name, style), std::move(entries)...) {}

  TaggedDesc unusable_tag(std::string_view message) const& { return TaggedDesc(*this).unusable_tag(message); }
  TaggedDesc unusable_tag(std::string_view message) && {
    this->shape_.set_unusable_tag(message);
    return std::move(*this);
  }

  void read(JsonReader& r, T& out) const { this->shape_.read(r, &out); }
  template <class J>
  void read_value(const J& v, T& out) const {
    this->shape_.read_value(v, &out);
  }
  void write(JsonWriter& w, const T& v) const { this->shape_.write(w, &v); }
  nlohmann::json to_value(const T& v) const { return this->shape_.to_value(&v); }
};

// A tagged form of `T` whose `selector` member holds the variant.
template <class T, class S, class... Specs>
auto tagged(std::string_view name, S T::*selector, TagStyle style, Specs... variants) {
  return TaggedDesc<T, typename detail::Bind<T, S, Specs>::Entry...>(
      name, style, detail::Bind<T, S, Specs>::make(selector, std::move(variants))...);
}

}  // namespace bk::record
