#include "engine/record/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "engine/record/float_text.hpp"
#include "engine/record/json_string_bytes.hpp"

namespace bk::record {

void append_json_string(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto c = static_cast<unsigned char>(v[i]);
    if (!kJsonStringSpecial[c]) continue;
    out.append(v.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(v.data() + start, v.size() - start);
  out.push_back('"');
}

void JsonWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (stack_.back().count++ > 0) out_.push_back(',');
  if (pretty_) newline_indent(stack_.size());
}

void JsonWriter::key(std::string_view name) {
  if (stack_.back().count++ > 0) out_.push_back(',');
  if (pretty_) newline_indent(stack_.size());
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({});
}

void JsonWriter::end_object() {
  Frame f = stack_.back();
  stack_.pop_back();
  if (pretty_ && f.count) newline_indent(stack_.size());
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({});
}

void JsonWriter::end_array() {
  Frame f = stack_.back();
  stack_.pop_back();
  if (pretty_ && f.count) newline_indent(stack_.size());
  out_.push_back(']');
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  append_float(out_, v);
}

void JsonWriter::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

}  // namespace bk::record
