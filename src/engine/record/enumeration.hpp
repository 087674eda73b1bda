#pragma once
// Enumerations of names: written as the variant's name, read from that name
// (or an older alias), and from a parsed value also as an object whose one key
// is the name and whose value is null. Described next to the enumeration:
//
//   enum class Mode { Shared, Writer };
//   inline auto describe(bk::record::tag<Mode>) {
//     return bk::record::enumeration<Mode>({{"shared", Mode::Shared}, {"writer", Mode::Writer}});
//   }
//
// The reading and writing are compiled once (enumeration.cpp); a description
// only maps names to values.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/record/record_codec.hpp"

namespace bk::record {

// "unknown variant `x`, expected one of `a`, `b`, `c`" ("there are no
// variants" when `names` is empty).
std::string unknown_variant_message(std::string_view text, const std::vector<std::string_view>& names);

// The names of an enumeration; values are known by their position: the
// variants first, in declaration order, then the aliases.
class EnumShape {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void add(std::string_view name) { variants_.push_back(name); }
  std::size_t add_alias(std::string_view name) {
    aliases_.push_back(name);
    return variants_.size() + aliases_.size() - 1;
  }
  void list_as(std::vector<std::string_view> names) { listed_ = std::move(names); }

  // The position of a variant or alias name; kNone for another text.
  std::size_t find(std::string_view name) const;
  std::string_view name(std::size_t variant) const { return variants_[variant]; }
  std::size_t variant_count() const { return variants_.size(); }
  // The names an unknown-variant message lists.
  const std::vector<std::string_view>& names() const { return listed_.empty() ? variants_ : listed_; }

  // Each returns the position of the name read.
  std::size_t read(JsonReader& r) const;
  std::size_t read_value(const nlohmann::json& v) const;
  std::size_t read_value(const nlohmann::ordered_json& v) const;
  static void write(JsonWriter& w, std::string_view name);
  static nlohmann::json to_value(std::string_view name);

 private:
  std::vector<std::string_view> variants_;
  std::vector<std::string_view> aliases_;
  std::vector<std::string_view> listed_;
};

template <class E>
class EnumDesc {
 public:
  EnumDesc(std::initializer_list<std::pair<std::string_view, E>> variants) {
    for (const auto& [name, value] : variants) {
      shape_.add(name);
      values_.push_back(value);
    }
  }
  // Accepts another (older) name when reading; it is never written.
  EnumDesc alias(std::string_view name, E value) const {
    EnumDesc d = *this;
    d.shape_.add_alias(name);
    d.values_.push_back(value);
    return d;
  }
  // Names the unknown-variant message lists instead of the variant names, for
  // enumerations whose message also lists older spellings in an order of its own.
  EnumDesc listed_as(std::initializer_list<std::string_view> names) const {
    EnumDesc d = *this;
    d.shape_.list_as(names);
    return d;
  }

  const E* find(std::string_view name) const {
    std::size_t at = shape_.find(name);
    return at == EnumShape::kNone ? nullptr : &values_[at];
  }
  std::string_view name_of(E value) const {
    for (std::size_t i = 0; i < shape_.variant_count(); ++i)
      if (values_[i] == value) return shape_.name(i);
    return {};
  }
  std::string unknown_variant_message(std::string_view text) const {
    return record::unknown_variant_message(text, shape_.names());
  }
  const std::vector<std::string_view>& names() const { return shape_.names(); }

  void read(JsonReader& r, E& out) const { out = values_[shape_.read(r)]; }
  template <class J>
  void read_value(const J& v, E& out) const {
    out = values_[shape_.read_value(v)];
  }
  void write(JsonWriter& w, E value) const { EnumShape::write(w, name_of(value)); }
  auto to_value(E value) const { return EnumShape::to_value(name_of(value)); }

 private:
  EnumShape shape_;
  std::vector<E> values_;  // by position in the shape
};

template <class E>
EnumDesc<E> enumeration(std::initializer_list<std::pair<std::string_view, E>> variants) {
  return EnumDesc<E>(variants);
}

template <class E>
  requires(std::is_enum_v<E> && Described<E> && !DeclaredCodec<E>)
struct Codec<E> {
  static void read(JsonReader& r, E& out) { description_of<E>().read(r, out); }
  static void read_value(const nlohmann::json& v, E& out) { description_of<E>().read_value(v, out); }
  static void read_value(const nlohmann::ordered_json& v, E& out) { description_of<E>().read_value(v, out); }
  static void write(JsonWriter& w, E v) { description_of<E>().write(w, v); }
  static auto to_value(E v) { return description_of<E>().to_value(v); }
};

}  // namespace bk::record
