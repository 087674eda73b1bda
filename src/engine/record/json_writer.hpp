#pragma once
// Writes JSON text in the program's two layouts: compact (no white space at all)
// and pretty (one member or element per line, two-space indentation, ": "
// after keys, "{}" and "[]" when empty, no line end after the value).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bk::record {

enum class Layout : std::uint8_t { Compact, Pretty };

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, Layout layout = Layout::Compact) : out_(out), pretty_(layout == Layout::Pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member's key; the member's value follows.
  void key(std::string_view name);

  void null();
  void boolean(bool v);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  // Finite numbers in their shortest exact form; NaN and infinities as null.
  void f64(double v);
  void string(std::string_view v);

  std::string& out() { return out_; }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  struct Frame {
    std::size_t count = 0;
  };
  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Frame> stack_;
};

// A string as JSON text, quotes included.
void append_json_string(std::string& out, std::string_view v);

}  // namespace bk::record
