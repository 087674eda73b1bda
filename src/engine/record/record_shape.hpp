#pragma once
// A record description as the readers and writers see it: its name, its
// fields in declaration order and their rules, each field's reading and
// writing behind plain function pointers. The reading rules and the writers
// are compiled once (record_shape.cpp) for every record; a description only
// adds the few small functions of its member types (describe.hpp).

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/record/record_codec.hpp"

namespace bk::record {

enum class Missing : std::uint8_t {
  Required,  // the read fails with the missing-field message
  Absent,    // an optional value stays absent
  Default,   // the field takes its default
  Fail,      // the read fails with the field's own message
};
enum class WriteRule : std::uint8_t { Always, OmitWhenAbsent, OmitWhenDefault };

// How values of one member type are read and written with one codec; shared
// by every record that holds such a member (plain types are compiled once,
// codec.cpp). `value` points at the member.
struct ValueOps {
  void (*read)(JsonReader&, void* value);
  void (*read_json)(const nlohmann::json&, void* value);
  void (*read_ordered)(const nlohmann::ordered_json&, void* value);
  void (*write)(JsonWriter&, const void* value);
  void (*to_value)(const void* value, nlohmann::json& out);
  // An optional value that holds nothing.
  bool (*absent)(const void* value);
};

struct FieldShape;

// What a field does with the member it stands for in its record.
struct FieldOps {
  void* (*member)(const FieldShape&, void* obj);
  void (*set_default)(const FieldShape&, void* obj);
  // For fields left out when they hold their default; null otherwise.
  bool (*is_default)(const FieldShape&, const void* obj);
  std::optional<std::string> (*check)(const FieldShape&, const void* obj);
};

struct FieldShape {
  std::string_view key;
  Missing missing = Missing::Required;
  bool default_in_array = false;  // may be left off the end of the array form
  bool null_is_default = false;
  bool checked = false;
  WriteRule write_rule = WriteRule::Always;
  std::string_view missing_message;  // for Missing::Fail
  // Older keys read as this one.
  std::array<std::string_view, 2> aliases{};
  std::uint8_t alias_count = 0;
  const FieldOps* ops = nullptr;
  const ValueOps* value = nullptr;

  void* member(void* obj) const { return ops->member(*this, obj); }
  const void* member(const void* obj) const { return ops->member(*this, const_cast<void*>(obj)); }
};

class RecordShape {
 public:
  static constexpr std::size_t kMaxFields = 128;

  explicit RecordShape(std::string_view name) : name_(name) {}

  // The fields, in declaration order; they must outlive the shape.
  void set_parts(std::vector<const FieldShape*> fields);
  void refuse_unknown_keys() { refuse_unknown_ = true; }

  std::string_view name() const { return name_; }
  const std::vector<std::string_view>& keys() const { return keys_; }
  std::size_t field_count() const { return fields_.size(); }
  // "struct variant OutItem::Keep with 3 elements"
  const std::string& array_phrase() const { return array_phrase_; }

  // A whole record: its object or array form.
  void read(JsonReader& r, void* obj) const;
  void read_value(const nlohmann::json& v, void* obj) const;
  void read_value(const nlohmann::ordered_json& v, void* obj) const;

  // The array form after its opening bracket (`first` as has_next_element
  // keeps it), up to the last field; what follows is the caller's.
  void read_elements(JsonReader& r, void* obj, bool& first) const;
  // The array form from element `from` of a parsed array; returns the number
  // of fields given by elements (the rest took their defaults).
  std::size_t read_value_elements(const nlohmann::json& v, std::size_t from, void* obj) const;
  std::size_t read_value_elements(const nlohmann::ordered_json& v, std::size_t from, void* obj) const;

  void write(JsonWriter& w, const void* obj) const;
  // The members alone, inside an object the caller opened.
  void write_members(JsonWriter& w, const void* obj) const;
  nlohmann::json to_value(const void* obj) const;
  // The members alone, added to a parsed object.
  void add_members(nlohmann::json& out, const void* obj) const;

  int find(std::string_view key) const;
  const FieldShape& field(std::size_t index) const { return *fields_[index]; }
  bool refuses_unknown_keys() const { return refuse_unknown_; }
  std::string unknown_field_message(std::string_view key) const;

 private:
  template <class J>
  void read_value_of(const J& v, void* obj) const;
  template <class J>
  std::size_t read_value_elements_of(const J& v, std::size_t from, void* obj) const;
  void read_members(JsonReader& r, void* obj) const;

  std::string_view name_;
  std::vector<const FieldShape*> fields_;
  bool refuse_unknown_ = false;
  std::vector<std::string_view> keys_;
  std::vector<std::pair<std::string_view, std::size_t>> lookup_;  // keys and aliases
  std::string array_phrase_;
};

// The members of one object read into one record one at a time, from text
// or from parsed values (a tagged form may give some of each): the
// duplicate, unknown-key and check rules, then the missing fields.
class MemberReading {
 public:
  MemberReading(const RecordShape& shape, void* obj) : shape_(shape), obj_(obj) {}

  // The member `key` whose colon and value come next.
  void take(std::string_view key, JsonReader& r);
  void take(std::string_view key, const nlohmann::json& v);
  void take(std::string_view key, const nlohmann::ordered_json& v);
  // After the last member: sets the defaults of fields not given, or returns
  // the failure text for the first missing one.
  std::optional<std::string> finish();

 private:
  template <class J>
  void take_value(std::string_view key, const J& v);

  const RecordShape& shape_;
  void* obj_;
  std::bitset<RecordShape::kMaxFields> seen_;
};

}  // namespace bk::record
