// The reading and writing of tagged forms, for every tagged description.

#include "engine/record/tagged.hpp"

#include <stdexcept>

namespace bk::record {
namespace {

const RecordShape& members_of(const VariantShape& v) {
  const RecordShape* shape = v.ops->members(v);
  if (!shape) throw std::logic_error(fmt::format("variant `{}` has no record of members beside its tag", v.name));
  return *shape;
}

std::string length_in_sequence(std::size_t given, std::size_t count) {
  return fmt::format("invalid length {}, expected {} element{} in sequence", given, count, count == 1 ? "" : "s");
}

constexpr std::string_view kUnitGivenForMembers = "invalid type: unit variant, expected struct variant";

// Reads what was held as a parsed value until the tag came; a failure is placed
// where text reading has got to.
template <class Read>
void placed_at(JsonReader& r, Read&& read) {
  try {
    read();
  } catch (ReadFailure& f) {
    if (!f.position) r.fail_data(std::move(f.message), f.code);
    throw;
  }
}

}  // namespace

TaggedShape::TaggedShape(std::string_view name, TagStyle style) : name_(name), style_(style) {
  switch (style.form) {
    case TagForm::External: expected_ = fmt::format("enum {}", name); break;
    case TagForm::Internal: expected_ = fmt::format("internally tagged enum {}", name); break;
    case TagForm::Adjacent: expected_ = fmt::format("adjacently tagged enum {}", name); break;
  }
}

void TaggedShape::set_parts(std::vector<const VariantShape*> variants) {
  variants_ = std::move(variants);
  names_.clear();
  for (const VariantShape* v : variants_) names_.push_back(v->name);
}

const VariantShape* TaggedShape::find(std::string_view name) const {
  for (const VariantShape* v : variants_)
    if (v->name == name) return v;
  return nullptr;
}

const VariantShape& TaggedShape::held(const void* obj) const {
  for (const VariantShape* v : variants_)
    if (v->ops->holds(*v, obj)) return *v;
  throw std::logic_error(fmt::format("a value of {} holds no described variant", name_));
}

std::string TaggedShape::unknown_variant(std::string_view name) const { return unknown_variant_message(name, names_); }

void TaggedShape::fail_tag(JsonReader& r, std::string message, ErrorCode code) const {
  r.fail_data(unusable_tag_.empty() ? std::move(message) : std::string(unusable_tag_), code);
}

void TaggedShape::fail_tag_value(std::string message, ErrorCode code) const {
  fail_value(unusable_tag_.empty() ? std::move(message) : std::string(unusable_tag_), code);
}

template <class J>
void TaggedShape::fail_tag_type(const J& v, std::string_view expected) const {
  if (!unusable_tag_.empty()) fail_value(std::string(unusable_tag_));
  fail_value_type(v, expected);
}

// The tag's value, next in the text.
const VariantShape& TaggedShape::read_tag(JsonReader& r) const {
  if (r.peek_ws() != '"') {
    if (!unusable_tag_.empty()) r.fail_data(std::string(unusable_tag_));
    r.fail_invalid_type("variant identifier");
  }
  r.eat();
  std::string_view name = r.parse_str();
  const VariantShape* v = find(name);
  if (!v) fail_tag(r, unknown_variant(name), ErrorCode::UnknownName);
  return *v;
}

// The tag member of an object, whose key was just read: a second one fails.
const VariantShape& TaggedShape::take_tag(JsonReader& r, const VariantShape* earlier) const {
  if (earlier) {
    r.settle_map_for_failure();
    r.fail_data(fmt::format("duplicate field `{}`", style_.tag));
  }
  r.parse_object_colon();
  return read_tag(r);
}

template <class J>
const VariantShape& TaggedShape::tag_of(const J& v) const {
  if (!v.is_string()) fail_tag_type(v, "variant identifier");
  const auto& name = v.template get_ref<const std::string&>();
  const VariantShape* found = find(name);
  if (!found) fail_tag_value(unknown_variant(name), ErrorCode::UnknownName);
  return *found;
}

// ---------------------------------------------------------------------------
// Reading text

void TaggedShape::read(JsonReader& r, void* obj) const {
  switch (style_.form) {
    case TagForm::External: read_external(r, obj); return;
    case TagForm::Internal: read_internal(r, obj); return;
    case TagForm::Adjacent: read_adjacent(r, obj); return;
  }
}

void TaggedShape::read_external(JsonReader& r, void* obj) const {
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c == '"') {
    r.eat();
    std::string_view name = r.parse_str();
    const VariantShape* v = find(name);
    if (!v) fail_tag(r, unknown_variant(name), ErrorCode::UnknownName);
    if (!v->unit) r.fail_data(std::string(kUnitGivenForMembers));
    v->ops->start(*v, obj);
    return;
  }
  r.begin_map(expected_);
  std::string_view name = r.parse_string_value("variant identifier");
  const VariantShape* v = find(name);
  if (!v) fail_tag(r, unknown_variant(name), ErrorCode::UnknownName);
  r.parse_object_colon();
  read_content(r, *v, v->ops->start(*v, obj));
  r.leave_nested();
  r.end_map();
}

// A variant's members as one value: null for a unit variant.
void TaggedShape::read_content(JsonReader& r, const VariantShape& v, void* payload) const {
  if (!v.unit) {
    v.ops->read(v, r, payload);
    return;
  }
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c != 'n') r.fail_invalid_type("unit");
  r.eat();
  r.parse_ident("ull");
}

void TaggedShape::read_internal(JsonReader& r, void* obj) const {
  if (!unusable_tag_.empty() && r.peek_ws() == '[') r.fail_data(std::string(unusable_tag_));
  read_object_or_array(
      r, [&] { read_internal_members(r, obj); }, [&] { read_internal_elements(r, obj); },
      [&] {
        if (!unusable_tag_.empty()) r.fail_data(std::string(unusable_tag_));
        r.fail_invalid_type(expected_);
      });
}

void TaggedShape::read_internal_members(JsonReader& r, void* obj) const {
  const VariantShape* variant = nullptr;
  std::optional<MemberReading> members;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> before_tag;
  bool first = true;
  while (r.has_next_key(first)) {
    r.eat();
    std::string_view key = r.parse_str();
    if (key == style_.tag) {
      variant = &take_tag(r, variant);
      void* payload = variant->ops->start(*variant, obj);
      if (!variant->unit) {
        members.emplace(members_of(*variant), payload);
        for (const auto& held : before_tag) placed_at(r, [&] { members->take(held.first, held.second); });
      }
      before_tag.clear();
    } else if (members) {
      members->take(key, r);
    } else if (variant) {  // a unit variant has no members to read
      r.parse_object_colon();
      r.ignore_value();
    } else {
      std::string held_key(key);
      r.parse_object_colon();
      Codec<nlohmann::ordered_json>::read(r, before_tag.emplace_back(std::move(held_key), nullptr).second);
    }
  }
  if (!variant) {
    r.settle_map_for_failure();
    fail_tag(r, fmt::format("missing field `{}`", style_.tag));
  }
  if (members) {
    if (auto bad = members->finish()) {
      r.settle_map_for_failure();
      r.fail_data(std::move(*bad));
    }
  }
}

void TaggedShape::read_internal_elements(JsonReader& r, void* obj) const {
  bool first = true;
  if (!r.has_next_element(first)) {
    r.settle_seq_for_failure();
    r.fail_data(fmt::format("missing field `{}`", style_.tag));
  }
  const VariantShape& v = read_tag(r);
  void* payload = v.ops->start(v, obj);
  std::size_t count = 0;
  if (!v.unit) {
    const RecordShape& shape = members_of(v);
    shape.read_elements(r, payload, first);
    count = shape.field_count();
  }
  if (r.has_next_element(first)) {
    std::size_t given = count;
    do {
      r.ignore_value();
      ++given;
    } while (r.has_next_element(first));
    r.settle_seq_for_failure();
    r.fail_data(length_in_sequence(given, count));
  }
}

void TaggedShape::read_adjacent(JsonReader& r, void* obj) const {
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c == '[') {
    r.enter_nested();
    r.eat();
    bool first = true;
    if (!r.has_next_element(first)) {
      r.settle_seq_for_failure();
      r.fail_data(fmt::format("invalid length 0, expected {}", expected_));
    }
    const VariantShape& v = read_tag(r);
    void* payload = v.ops->start(v, obj);
    if (!r.has_next_element(first)) {
      r.settle_seq_for_failure();
      r.fail_data(fmt::format("invalid length 1, expected {}", expected_));
    }
    read_content(r, v, payload);
    r.leave_nested();
    r.end_seq();
    return;
  }
  r.begin_map(expected_);
  const VariantShape* variant = nullptr;
  void* payload = nullptr;
  bool has_content = false;
  std::optional<nlohmann::ordered_json> content_before_tag;
  bool first = true;
  while (r.has_next_key(first)) {
    r.eat();
    std::string_view key = r.parse_str();
    if (key == style_.tag) {
      variant = &take_tag(r, variant);
      payload = variant->ops->start(*variant, obj);
      if (content_before_tag) placed_at(r, [&] { read_content_value(*content_before_tag, *variant, payload); });
    } else if (key == style_.content) {
      if (has_content) {
        r.settle_map_for_failure();
        r.fail_data(fmt::format("duplicate field `{}`", style_.content));
      }
      r.parse_object_colon();
      has_content = true;
      if (variant) read_content(r, *variant, payload);
      else Codec<nlohmann::ordered_json>::read(r, content_before_tag.emplace());
    } else {
      r.parse_object_colon();
      r.ignore_value();
    }
  }
  if (!variant) {
    r.settle_map_for_failure();
    fail_tag(r, fmt::format("missing field `{}`", style_.tag));
  }
  if (!has_content && !variant->unit) {
    r.settle_map_for_failure();
    r.fail_data(fmt::format("missing field `{}`", style_.content));
  }
  r.leave_nested();
  r.end_map();
}

// ---------------------------------------------------------------------------
// Reading a parsed value

void TaggedShape::read_value(const nlohmann::json& v, void* obj) const { read_value_of(v, obj); }
void TaggedShape::read_value(const nlohmann::ordered_json& v, void* obj) const { read_value_of(v, obj); }

template <class J>
void TaggedShape::read_value_of(const J& v, void* obj) const {
  switch (style_.form) {
    case TagForm::External: read_external_value(v, obj); return;
    case TagForm::Internal: read_internal_value(v, obj); return;
    case TagForm::Adjacent: read_adjacent_value(v, obj); return;
  }
}

template <class J>
void TaggedShape::read_content_value(const J& content, const VariantShape& v, void* payload) const {
  if (!v.unit) {
    if constexpr (std::is_same_v<J, nlohmann::json>) v.ops->read_json(v, content, payload);
    else v.ops->read_ordered(v, content, payload);
  } else if (!content.is_null()) {
    fail_value_type(content, "unit");
  }
}

template <class J>
void TaggedShape::read_external_value(const J& v, void* obj) const {
  if (v.is_string()) {
    const VariantShape& variant = tag_of(v);
    if (!variant.unit) fail_value(std::string(kUnitGivenForMembers));
    variant.ops->start(variant, obj);
    return;
  }
  if (!v.is_object()) fail_value_type(v, expected_);
  if (v.size() != 1) fail_value(fmt::format("invalid length {}, expected map with a single key", v.size()));
  auto it = v.begin();
  const VariantShape* variant = find(it.key());
  if (!variant) fail_tag_value(unknown_variant(it.key()), ErrorCode::UnknownName);
  read_content_value(it.value(), *variant, variant->ops->start(*variant, obj));
}

template <class J>
void TaggedShape::read_internal_value(const J& v, void* obj) const {
  const std::string tag(style_.tag);
  if (v.is_object()) {
    auto found = v.find(tag);
    if (found == v.end()) fail_tag_value(fmt::format("missing field `{}`", tag));
    const VariantShape& variant = tag_of(*found);
    void* payload = variant.ops->start(variant, obj);
    if (variant.unit) return;
    MemberReading members(members_of(variant), payload);
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != tag) members.take(it.key(), it.value());
    if (auto bad = members.finish()) fail_value(std::move(*bad));
    return;
  }
  if (v.is_array() && unusable_tag_.empty()) {
    if (v.empty()) fail_value(fmt::format("missing field `{}`", tag));
    const VariantShape& variant = tag_of(v[0]);
    void* payload = variant.ops->start(variant, obj);
    std::size_t count = 0;
    if (!variant.unit) {
      const RecordShape& shape = members_of(variant);
      shape.read_value_elements(v, 1, payload);
      count = shape.field_count();
    }
    if (v.size() - 1 > count) fail_value(length_in_sequence(v.size() - 1, count));
    return;
  }
  fail_tag_type(v, expected_);
}

template <class J>
void TaggedShape::read_adjacent_value(const J& v, void* obj) const {
  const std::string tag(style_.tag);
  const std::string content(style_.content);
  if (v.is_array()) {
    if (v.size() < 2) fail_value(fmt::format("invalid length {}, expected {}", v.size(), expected_));
    if (v.size() > 2) fail_value(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    const VariantShape& variant = tag_of(v[0]);
    read_content_value(v[1], variant, variant.ops->start(variant, obj));
    return;
  }
  if (!v.is_object()) fail_value_type(v, expected_);
  auto found = v.find(tag);
  if (found == v.end()) fail_tag_value(fmt::format("missing field `{}`", tag));
  const VariantShape& variant = tag_of(*found);
  void* payload = variant.ops->start(variant, obj);
  auto given = v.find(content);
  if (given == v.end()) {
    if (!variant.unit) fail_value(fmt::format("missing field `{}`", content));
    return;
  }
  read_content_value(*given, variant, payload);
}

// ---------------------------------------------------------------------------
// Writing

void TaggedShape::write(JsonWriter& w, const void* obj) const {
  const VariantShape& v = held(obj);
  const void* payload = v.ops->payload(v, obj);
  if (style_.form == TagForm::External) {
    if (v.unit) {
      w.string(v.name);
      return;
    }
    w.begin_object();
    w.key(v.name);
    v.ops->write(v, w, payload);
    w.end_object();
    return;
  }
  w.begin_object();
  w.key(style_.tag);
  w.string(v.name);
  if (!v.unit) {
    if (style_.form == TagForm::Internal) {
      members_of(v).write_members(w, payload);
    } else {
      w.key(style_.content);
      v.ops->write(v, w, payload);
    }
  }
  w.end_object();
}

nlohmann::json TaggedShape::to_value(const void* obj) const {
  const VariantShape& v = held(obj);
  const void* payload = v.ops->payload(v, obj);
  if (style_.form == TagForm::External) {
    if (v.unit) return std::string(v.name);
    nlohmann::json out = nlohmann::json::object();
    v.ops->to_value(v, payload, out[std::string(v.name)]);
    return out;
  }
  nlohmann::json out = nlohmann::json::object();
  if (!v.unit) {
    if (style_.form == TagForm::Internal) members_of(v).add_members(out, payload);
    else v.ops->to_value(v, payload, out[std::string(style_.content)]);
  }
  out[std::string(style_.tag)] = std::string(v.name);
  return out;
}

}  // namespace bk::record
