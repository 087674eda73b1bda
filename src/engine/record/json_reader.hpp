#pragma once
// A pull reader of JSON text: one token at a time, from bytes in memory or from
// a streaming source, with the program's reading messages and the line and
// column at which reading stopped. Record codecs are built on it; it never
// builds a document tree.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/byte_source.hpp"
#include "engine/record/read_error.hpp"

namespace bk::record {

enum class Syntax : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  ExpectedDoubleQuote,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view syntax_message(Syntax code);

// A number as read: unsigned when it is a non-negative integer that fits 64 bits,
// signed when it is a negative one that fits, floating point otherwise.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class JsonReader {
 public:
  static constexpr int kEof = -1;
  static constexpr int kDepthBudget = 128;

  // Reads bytes that are all in memory.
  explicit JsonReader(std::string_view text);
  // Reads from a source, holding at most `buffer_size` bytes (plus one token) at a time.
  explicit JsonReader(ByteSource& source, std::size_t buffer_size = 64 * 1024);

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Skips space, tab, line feed and carriage return; returns the next byte
  // without taking it, or kEof.
  int peek_ws() {
    for (;;) {
      if (cur_ == end_ && !refill()) return kEof;
      unsigned char c = static_cast<unsigned char>(*cur_);
      if (c == ' ' || c == '\t' || c == '\r') {
        ++cur_;
      } else if (c == '\n') {
        ++cur_;
        new_line();
      } else {
        return c;
      }
    }
  }
  // The next byte without taking it, or kEof.
  int peek() {
    if (cur_ == end_ && !refill()) return kEof;
    return static_cast<unsigned char>(*cur_);
  }
  // The next byte, or 0 at the end.
  int peek_or_null() {
    int c = peek();
    return c == kEof ? 0 : c;
  }
  // Takes the byte that peek() returned.
  void eat() {
    if (*cur_ == '\n') {
      ++cur_;
      new_line();
    } else {
      ++cur_;
    }
  }
  // Takes and returns the next byte, or kEof.
  int next_char() {
    int c = peek();
    if (c != kEof) eat();
    return c;
  }

  // Where reading stands: after the last byte taken.
  Position position() const;
  // Where reading stands counting the next byte too.
  Position peek_position();

  [[noreturn]] void fail(Syntax code) { throw ReadFailure{std::string(syntax_message(code)), position()}; }
  [[noreturn]] void fail_at_peek(Syntax code) {
    throw ReadFailure{std::string(syntax_message(code)), peek_position()};
  }
  // Gives a check failure the position reading has reached.
  [[noreturn]] void fail_data(std::string message, ErrorCode code = ErrorCode::Corruption) {
    throw ReadFailure{std::move(message), position(), code};
  }

  // The rest of a literal after its first byte ("rue" of true).
  void parse_ident(std::string_view rest);
  // A string after its opening quote. The view stays valid until the next call.
  std::string_view parse_str();
  // Skips a string after its opening quote, checking its syntax.
  void ignore_str();
  // A number whose first byte (a digit or "-") is next.
  Number parse_number();
  // Skips one value of any kind, checking its syntax only (no depth budget).
  void ignore_value();

  // The invalid-type failure for the value that comes next: the value is read
  // to describe it ("string \"x\"", "integer `5`", "sequence", ...).
  [[noreturn]] void fail_invalid_type(std::string_view expected);

  // The shared nesting budget: take one before opening an array or object that
  // is read, give it back after closing it.
  void enter_nested() {
    if (--depth_ == 0) fail_at_peek(Syntax::RecursionLimitExceeded);
  }
  void leave_nested() { ++depth_; }

  // Opening helpers of arrays and objects that are read field by field. The
  // value that comes next must be an array (an object); the end of the input
  // fails as such, any other value as an invalid type that names `expected`.
  // `expect_seq` takes nothing; `begin_seq` and `begin_map` take one of the
  // nesting budget and the opening bracket.
  void expect_seq(std::string_view expected) { expect_next('[', expected); }
  void begin_seq(std::string_view expected) { begin_nested('[', expected); }
  void begin_map(std::string_view expected) { begin_nested('{', expected); }
  // The same for a string, which is read whole; the view stays valid until
  // the next call.
  std::string_view parse_string_value(std::string_view expected) {
    expect_next('"', expected);
    eat();
    return parse_str();
  }

  // Closing helpers of arrays and objects that are read field by field.
  // has_next_element / has_next_key: is there one more after `first`?
  bool has_next_element(bool& first);
  bool has_next_key(bool& first);
  void parse_object_colon();
  void end_seq();
  void end_map();
  // After a failed read of an object's members: skip to and take its closing
  // brace if that is what follows, so the failure's position names it.
  void settle_map_for_failure();
  void settle_seq_for_failure();

  // After the whole value: only whitespace may follow.
  void end_of_input();
  bool at_eof() { return peek_ws() == kEof; }

  // Bytes taken so far from the start of the input.
  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(cur_ - buf_begin_); }

 private:
  void expect_next(char first, std::string_view expected) {
    int c = peek_ws();
    if (c == kEof) fail_at_peek(Syntax::EofWhileParsingValue);
    if (c != first) fail_invalid_type(expected);
  }
  void begin_nested(char opening, std::string_view expected) {
    expect_next(opening, expected);
    enter_nested();
    eat();
  }
  bool refill();
  void new_line() {
    ++line_;
    line_start_ = offset();
  }
  double float_from_text(bool positive);
  Number parse_integer(bool positive);
  Number parse_number_tail(bool positive, std::uint64_t significand);
  double parse_decimal(bool positive);
  double parse_exponent(bool positive);
  void ignore_integer();
  void ignore_decimal();
  void ignore_exponent();
  unsigned decode_hex_escape();
  void parse_escape(std::string& out);
  // Scans a string; appends to scratch_ and returns true when it had to copy.
  template <bool kKeep>
  bool scan_str(const char*& start_out, std::size_t& len_out);

  const char* buf_begin_;
  const char* cur_;
  const char* end_;
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_ = 0;
  std::uint64_t base_ = 0;       // offset of buf_begin_
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // offset of the current line's first byte
  int depth_ = kDepthBudget;
  std::string scratch_;
  std::string numtext_;
  std::vector<char> frames_;
};

// The value that comes next as an object or an array, whose opening bracket
// takes one of the nesting budget: `members` (`elements`) reads what follows
// the opening bracket, then the closing one must come; any other value goes to
// `other`.
template <class Members, class Elements, class Other>
void read_object_or_array(JsonReader& r, Members&& members, Elements&& elements, Other&& other) {
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(Syntax::EofWhileParsingValue);
  if (c != '{' && c != '[') {
    other();
    return;
  }
  r.enter_nested();
  r.eat();
  if (c == '{') members();
  else elements();
  r.leave_nested();
  if (c == '{') r.end_map();
  else r.end_seq();
}

// Texts used in reading messages.
std::string describe_float(double value);                  // "floating point `1.0`"
std::string describe_string(std::string_view value);       // "string \"x\""
std::string describe_number(const Number& n);
std::string expected_list(const std::vector<std::string_view>& names);  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"

}  // namespace bk::record
