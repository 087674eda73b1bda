// The common reading rules of records (object and array forms, duplicates,
// unknown keys, missing fields, checks) and their writers, for every record.

#include "engine/record/record_shape.hpp"

#include "engine/record/codec.hpp"

namespace bk::record {
namespace {

void read_field(const FieldShape& f, JsonReader& r, void* obj) {
  if (f.null_is_default && r.peek_ws() == 'n') {
    r.eat();
    r.parse_ident("ull");
    f.ops->set_default(f, obj);
    return;
  }
  f.value->read(r, f.member(obj));
}

void read_field(const FieldShape& f, const nlohmann::json& v, void* obj) {
  if (f.null_is_default && v.is_null()) f.ops->set_default(f, obj);
  else f.value->read_json(v, f.member(obj));
}

void read_field(const FieldShape& f, const nlohmann::ordered_json& v, void* obj) {
  if (f.null_is_default && v.is_null()) f.ops->set_default(f, obj);
  else f.value->read_ordered(v, f.member(obj));
}

std::optional<std::string> check_field(const FieldShape& f, const void* obj) {
  if (!f.checked) return std::nullopt;
  return f.ops->check(f, obj);
}

// Whether the field's write rule leaves it out.
bool omitted(const FieldShape& f, const void* obj) {
  switch (f.write_rule) {
    case WriteRule::Always: return false;
    case WriteRule::OmitWhenAbsent: return f.value->absent(f.member(obj));
    case WriteRule::OmitWhenDefault: return f.ops->is_default(f, obj);
  }
  return false;
}

}  // namespace

void RecordShape::set_parts(std::vector<const FieldShape*> fields) {
  fields_ = std::move(fields);
  keys_.clear();
  lookup_.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    keys_.push_back(fields_[i]->key);
    lookup_.emplace_back(fields_[i]->key, i);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (std::size_t a = 0; a < fields_[i]->alias_count; ++a) lookup_.emplace_back(fields_[i]->aliases[a], i);
  array_phrase_ = fmt::format("struct {} with {} element{}", name_, fields_.size(), fields_.size() == 1 ? "" : "s");
}

int RecordShape::find(std::string_view key) const {
  for (const auto& [k, i] : lookup_)
    if (k == key) return static_cast<int>(i);
  return -1;
}

std::string RecordShape::unknown_field_message(std::string_view key) const {
  if (keys_.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, expected_list(keys_));
}

// ---------------------------------------------------------------------------
// Members, one at a time

void MemberReading::take(std::string_view key, JsonReader& r) {
  int index = shape_.find(key);
  if (index < 0) {
    if (shape_.refuses_unknown_keys()) {
      std::string message = shape_.unknown_field_message(key);
      r.settle_map_for_failure();
      r.fail_data(std::move(message), ErrorCode::UnknownName);
    }
    r.parse_object_colon();
    r.ignore_value();
    return;
  }
  auto i = static_cast<std::size_t>(index);
  const FieldShape& f = shape_.field(i);
  if (seen_[i]) {
    r.settle_map_for_failure();
    r.fail_data(fmt::format("duplicate field `{}`", f.key));
  }
  r.parse_object_colon();
  read_field(f, r, obj_);
  if (auto bad = check_field(f, obj_)) {
    r.settle_map_for_failure();
    r.fail_data(std::move(*bad));
  }
  seen_.set(i);
}

template <class J>
void MemberReading::take_value(std::string_view key, const J& v) {
  int index = shape_.find(key);
  if (index < 0) {
    if (shape_.refuses_unknown_keys()) fail_value(shape_.unknown_field_message(key), ErrorCode::UnknownName);
    return;
  }
  auto i = static_cast<std::size_t>(index);
  const FieldShape& f = shape_.field(i);
  if (seen_[i]) fail_value(fmt::format("duplicate field `{}`", f.key));
  read_field(f, v, obj_);
  if (auto bad = check_field(f, obj_)) fail_value(std::move(*bad));
  seen_.set(i);
}

void MemberReading::take(std::string_view key, const nlohmann::json& v) { take_value(key, v); }
void MemberReading::take(std::string_view key, const nlohmann::ordered_json& v) { take_value(key, v); }

std::optional<std::string> MemberReading::finish() {
  for (std::size_t i = 0; i < shape_.field_count(); ++i) {
    if (seen_[i]) continue;
    const FieldShape& f = shape_.field(i);
    switch (f.missing) {
      case Missing::Required: return fmt::format("missing field `{}`", f.key);
      case Missing::Fail: return std::string(f.missing_message);
      case Missing::Default: f.ops->set_default(f, obj_); break;
      case Missing::Absent: break;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Reading text

void RecordShape::read(JsonReader& r, void* obj) const {
  bool first = true;
  read_object_or_array(
      r, [&] { read_members(r, obj); }, [&] { read_elements(r, obj, first); },
      [&] { r.fail_invalid_type(fmt::format("struct {}", name_)); });
}

void RecordShape::read_members(JsonReader& r, void* obj) const {
  MemberReading members(*this, obj);
  bool first = true;
  while (r.has_next_key(first)) {
    r.eat();
    members.take(r.parse_str(), r);
  }
  if (auto bad = members.finish()) {
    r.settle_map_for_failure();
    r.fail_data(std::move(*bad));
  }
}

void RecordShape::read_elements(JsonReader& r, void* obj, bool& first) const {
  bool ended = false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldShape& f = *fields_[i];
    if (!ended && r.has_next_element(first)) {
      read_field(f, r, obj);
      if (auto bad = check_field(f, obj)) {
        r.settle_seq_for_failure();
        r.fail_data(std::move(*bad));
      }
      continue;
    }
    ended = true;
    if (!f.default_in_array) {
      r.settle_seq_for_failure();
      r.fail_data(fmt::format("invalid length {}, expected {}", i, array_phrase_));
    }
    f.ops->set_default(f, obj);
  }
}

// ---------------------------------------------------------------------------
// Reading a parsed value

template <class J>
std::size_t RecordShape::read_value_elements_of(const J& v, std::size_t from, void* obj) const {
  std::size_t given = v.size() > from ? v.size() - from : 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldShape& f = *fields_[i];
    if (i < given) {
      read_field(f, v[from + i], obj);
      if (auto bad = check_field(f, obj)) fail_value(std::move(*bad));
    } else if (f.default_in_array) {
      f.ops->set_default(f, obj);
    } else {
      fail_value(fmt::format("invalid length {}, expected {}", i, array_phrase_));
    }
  }
  return std::min(given, fields_.size());
}

template <class J>
void RecordShape::read_value_of(const J& v, void* obj) const {
  if (v.is_object()) {
    MemberReading members(*this, obj);
    for (auto it = v.begin(); it != v.end(); ++it) members.take(it.key(), it.value());
    if (auto bad = members.finish()) fail_value(std::move(*bad));
  } else if (v.is_array()) {
    read_value_elements_of(v, 0, obj);
    if (v.size() > fields_.size())
      fail_value(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
  } else {
    fail_value_type(v, fmt::format("struct {}", name_));
  }
}

void RecordShape::read_value(const nlohmann::json& v, void* obj) const { read_value_of(v, obj); }
void RecordShape::read_value(const nlohmann::ordered_json& v, void* obj) const { read_value_of(v, obj); }

std::size_t RecordShape::read_value_elements(const nlohmann::json& v, std::size_t from, void* obj) const {
  return read_value_elements_of(v, from, obj);
}
std::size_t RecordShape::read_value_elements(const nlohmann::ordered_json& v, std::size_t from, void* obj) const {
  return read_value_elements_of(v, from, obj);
}

// ---------------------------------------------------------------------------
// Writing

void RecordShape::write(JsonWriter& w, const void* obj) const {
  w.begin_object();
  write_members(w, obj);
  w.end_object();
}

void RecordShape::write_members(JsonWriter& w, const void* obj) const {
  for (const FieldShape* f : fields_) {
    if (omitted(*f, obj)) continue;
    w.key(f->key);
    f->value->write(w, f->member(obj));
  }
}

nlohmann::json RecordShape::to_value(const void* obj) const {
  nlohmann::json out = nlohmann::json::object();
  add_members(out, obj);
  return out;
}

void RecordShape::add_members(nlohmann::json& out, const void* obj) const {
  for (const FieldShape* f : fields_) {
    if (omitted(*f, obj)) continue;
    f->value->to_value(f->member(obj), out[std::string(f->key)]);
  }
}

}  // namespace bk::record
