#include "engine/record/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine/error/debug_text.hpp"
#include "engine/record/float_text.hpp"
#include "engine/record/json_string_bytes.hpp"
#include "engine/record/utf8.hpp"

namespace bk::record {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips bytes that need no attention inside a string, eight at a time.
const char* skip_plain_string_bytes(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t slash = w ^ (kOnes * '\\');
    std::uint64_t stop = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w);
    if (stop & kHigh) break;
    p += 8;
  }
  while (p != end && !kJsonStringSpecial[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string_view syntax_message(Syntax code) {
  switch (code) {
    case Syntax::EofWhileParsingList: return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject: return "EOF while parsing an object";
    case Syntax::EofWhileParsingString: return "EOF while parsing a string";
    case Syntax::EofWhileParsingValue: return "EOF while parsing a value";
    case Syntax::ExpectedColon: return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Syntax::ExpectedSomeIdent: return "expected ident";
    case Syntax::ExpectedSomeValue: return "expected value";
    case Syntax::ExpectedDoubleQuote: return "expected `\"`";
    case Syntax::InvalidEscape: return "invalid escape";
    case Syntax::InvalidNumber: return "invalid number";
    case Syntax::NumberOutOfRange: return "number out of range";
    case Syntax::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Syntax::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::KeyMustBeAString: return "key must be a string";
    case Syntax::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Syntax::TrailingComma: return "trailing comma";
    case Syntax::TrailingCharacters: return "trailing characters";
    case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

JsonReader::JsonReader(std::string_view text)
    : buf_begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

JsonReader::JsonReader(ByteSource& source, std::size_t buffer_size)
    : source_(&source), buffer_(new char[buffer_size]), buffer_size_(buffer_size) {
  buf_begin_ = cur_ = end_ = buffer_.get();
}

bool JsonReader::refill() {
  if (!source_) return false;
  base_ += static_cast<std::uint64_t>(end_ - buf_begin_);
  auto got = source_->read(buffer_.get(), buffer_size_);
  if (!got) throw SourceFailure{std::move(got).error()};
  buf_begin_ = cur_ = buffer_.get();
  end_ = buf_begin_ + *got;
  return *got > 0;
}

Position JsonReader::position() const { return Position{line_, offset() - line_start_}; }

Position JsonReader::peek_position() {
  int c = peek();
  if (c == kEof) return position();
  if (c == '\n') return Position{line_ + 1, 0};
  return Position{line_, offset() - line_start_ + 1};
}

void JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    int c = next_char();
    if (c == kEof) fail(Syntax::EofWhileParsingValue);
    if (c != static_cast<unsigned char>(expected)) fail(Syntax::ExpectedSomeIdent);
  }
}

unsigned JsonReader::decode_hex_escape() {
  unsigned value = 0;
  bool bad = false;
  for (int k = 0; k < 4; ++k) {
    int c = peek();
    if (c == kEof) fail(Syntax::EofWhileParsingString);
    eat();
    int d = hex_digit(c);
    if (d < 0) bad = true;
    value = value << 4 | static_cast<unsigned>(d < 0 ? 0 : d);
  }
  if (bad) fail(Syntax::InvalidEscape);
  return value;
}

void JsonReader::parse_escape(std::string& out) {
  int c = next_char();
  switch (c) {
    case kEof: fail(Syntax::EofWhileParsingString);
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': break;
    default: fail(Syntax::InvalidEscape);
  }
  unsigned n = decode_hex_escape();
  if (n >= 0xDC00 && n <= 0xDFFF) fail(Syntax::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_code_point(out, n);
    return;
  }
  int p = peek();
  if (p == kEof) fail(Syntax::EofWhileParsingString);
  eat();
  if (p != '\\') fail(Syntax::UnexpectedEndOfHexEscape);
  p = peek();
  if (p == kEof) fail(Syntax::EofWhileParsingString);
  eat();
  if (p != 'u') fail(Syntax::UnexpectedEndOfHexEscape);
  unsigned n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail(Syntax::LoneLeadingSurrogateInHexEscape);
  push_code_point(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

std::string_view JsonReader::parse_str() {
  bool copied = false;
  const char* start = cur_;
  for (;;) {
    cur_ = skip_plain_string_bytes(cur_, end_);
    if (cur_ == end_) {
      if (!copied) scratch_.clear();
      copied = true;
      scratch_.append(start, cur_);
      if (!refill()) fail(Syntax::EofWhileParsingString);
      start = cur_;
      continue;
    }
    char c = *cur_;
    if (c == '"') {
      std::string_view result;
      if (copied) {
        scratch_.append(start, cur_);
        result = scratch_;
      } else {
        result = std::string_view(start, static_cast<std::size_t>(cur_ - start));
      }
      ++cur_;
      if (!is_valid_utf8(result)) fail(Syntax::InvalidUnicodeCodePoint);
      return result;
    }
    if (c == '\\') {
      if (!copied) scratch_.clear();
      copied = true;
      scratch_.append(start, cur_);
      ++cur_;
      parse_escape(scratch_);
      start = cur_;
      continue;
    }
    eat();
    fail(Syntax::ControlCharacterWhileParsingString);
  }
}

void JsonReader::ignore_str() {
  for (;;) {
    cur_ = skip_plain_string_bytes(cur_, end_);
    if (cur_ == end_) {
      if (!refill()) fail(Syntax::EofWhileParsingString);
      continue;
    }
    char c = *cur_;
    if (c == '"') {
      ++cur_;
      return;
    }
    if (c == '\\') {
      ++cur_;
      int e = next_char();
      switch (e) {
        case kEof: fail(Syntax::EofWhileParsingString);
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': decode_hex_escape(); break;
        default: fail(Syntax::InvalidEscape);
      }
      continue;
    }
    fail(Syntax::ControlCharacterWhileParsingString);
  }
}

Number JsonReader::parse_number() {
  numtext_.clear();
  if (peek() == '-') {
    eat();
    numtext_.push_back('-');
    return parse_integer(false);
  }
  return parse_integer(true);
}

Number JsonReader::parse_integer(bool positive) {
  int c = next_char();
  if (c == kEof) fail(Syntax::EofWhileParsingValue);
  if (c == '0') {
    numtext_.push_back('0');
    if (is_digit(peek_or_null())) fail_at_peek(Syntax::InvalidNumber);
    return parse_number_tail(positive, 0);
  }
  if (c < '1' || c > '9') fail(Syntax::InvalidNumber);
  numtext_.push_back(static_cast<char>(c));
  std::uint64_t significand = static_cast<std::uint64_t>(c - '0');
  for (;;) {
    int p = peek_or_null();
    if (!is_digit(p)) return parse_number_tail(positive, significand);
    auto digit = static_cast<std::uint64_t>(p - '0');
    if (significand > (UINT64_MAX - digit) / 10) {
      // Too long for 64 bits: the number is read as floating point.
      for (;;) {
        p = peek_or_null();
        if (is_digit(p)) {
          eat();
          numtext_.push_back(static_cast<char>(p));
          continue;
        }
        Number n;
        n.kind = Number::Kind::F64;
        n.f = p == '.' ? parse_decimal(positive) : (p == 'e' || p == 'E') ? parse_exponent(positive)
                                                                            : float_from_text(positive);
        return n;
      }
    }
    eat();
    numtext_.push_back(static_cast<char>(p));
    significand = significand * 10 + digit;
  }
}

Number JsonReader::parse_number_tail(bool positive, std::uint64_t significand) {
  int p = peek_or_null();
  Number n;
  if (p == '.') {
    n.kind = Number::Kind::F64;
    n.f = parse_decimal(positive);
  } else if (p == 'e' || p == 'E') {
    n.kind = Number::Kind::F64;
    n.f = parse_exponent(positive);
  } else if (positive) {
    n.kind = Number::Kind::U64;
    n.u = significand;
  } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    // "-0" and negative numbers below the signed range are floating point.
    n.kind = Number::Kind::F64;
    n.f = -static_cast<double>(significand);
  } else {
    n.kind = Number::Kind::I64;
    n.i = significand == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(significand);
  }
  return n;
}

double JsonReader::parse_decimal(bool positive) {
  eat();
  numtext_.push_back('.');
  bool any = false;
  for (int p = peek_or_null(); is_digit(p); p = peek_or_null()) {
    eat();
    numtext_.push_back(static_cast<char>(p));
    any = true;
  }
  if (!any) {
    if (peek() != kEof) fail_at_peek(Syntax::InvalidNumber);
    fail_at_peek(Syntax::EofWhileParsingValue);
  }
  int p = peek_or_null();
  if (p == 'e' || p == 'E') return parse_exponent(positive);
  return float_from_text(positive);
}

double JsonReader::parse_exponent(bool positive) {
  eat();
  numtext_.push_back('e');
  int p = peek_or_null();
  if (p == '+' || p == '-') {
    eat();
    numtext_.push_back(static_cast<char>(p));
  }
  int c = next_char();
  if (c == kEof) fail(Syntax::EofWhileParsingValue);
  if (!is_digit(c)) fail(Syntax::InvalidNumber);
  numtext_.push_back(static_cast<char>(c));
  for (p = peek_or_null(); is_digit(p); p = peek_or_null()) {
    eat();
    numtext_.push_back(static_cast<char>(p));
  }
  return float_from_text(positive);
}

double JsonReader::float_from_text(bool positive) {
  double value = 0;
  const char* first = numtext_.data();
  const char* last = first + numtext_.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    if (decimal_magnitude(numtext_) > 0) fail(Syntax::NumberOutOfRange);
    return positive ? 0.0 : -0.0;
  }
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) fail(Syntax::NumberOutOfRange);
  return value;
}

void JsonReader::ignore_integer() {
  int c = peek();
  if (c != kEof) eat();
  if (c == '0') {
    if (is_digit(peek_or_null())) fail_at_peek(Syntax::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    fail(Syntax::InvalidNumber);
  }
  int p = peek_or_null();
  if (p == '.') ignore_decimal();
  else if (p == 'e' || p == 'E') ignore_exponent();
}

void JsonReader::ignore_decimal() {
  eat();
  bool any = false;
  while (is_digit(peek_or_null())) {
    eat();
    any = true;
  }
  if (!any) fail_at_peek(Syntax::InvalidNumber);
  int p = peek_or_null();
  if (p == 'e' || p == 'E') ignore_exponent();
}

void JsonReader::ignore_exponent() {
  eat();
  int p = peek_or_null();
  if (p == '+' || p == '-') eat();
  int c = peek();
  if (c != kEof) eat();
  if (!is_digit(c)) fail(Syntax::InvalidNumber);
  while (is_digit(peek_or_null())) eat();
}

void JsonReader::ignore_value() {
  frames_.clear();
  char enclosing = 0;
  for (;;) {
    int c = peek_ws();
    if (c == kEof) fail_at_peek(Syntax::EofWhileParsingValue);
    char frame = 0;
    switch (c) {
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '-': eat(); ignore_integer(); break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': ignore_integer(); break;
      case '"': eat(); ignore_str(); break;
      case '[':
      case '{':
        if (enclosing) frames_.push_back(enclosing);
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default: fail_at_peek(Syntax::ExpectedSomeValue);
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!frames_.empty()) {
      accept_comma = true;
      frame = frames_.back();
      frames_.pop_back();
    } else {
      return;
    }
    for (;;) {
      int p = peek_ws();
      if (p == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (p == ']' && frame == '[') || (p == '}' && frame == '{');
      if (!closes) {
        if (p == kEof)
          fail_at_peek(frame == '[' ? Syntax::EofWhileParsingList : Syntax::EofWhileParsingObject);
        if (accept_comma)
          fail_at_peek(frame == '[' ? Syntax::ExpectedListCommaOrEnd : Syntax::ExpectedObjectCommaOrEnd);
        break;
      }
      eat();
      if (frames_.empty()) return;
      frame = frames_.back();
      frames_.pop_back();
      accept_comma = true;
    }
    if (frame == '{') {
      int p = peek_ws();
      if (p == '"') eat();
      else if (p == kEof) fail_at_peek(Syntax::EofWhileParsingObject);
      else fail_at_peek(Syntax::KeyMustBeAString);
      ignore_str();
      p = peek_ws();
      if (p == ':') eat();
      else if (p == kEof) fail_at_peek(Syntax::EofWhileParsingObject);
      else fail_at_peek(Syntax::ExpectedColon);
    }
    enclosing = frame;
  }
}

void JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  int c = peek_ws();
  switch (c) {
    case 'n': eat(); parse_ident("ull"); found = "null"; break;
    case 't': eat(); parse_ident("rue"); found = "boolean `true`"; break;
    case 'f': eat(); parse_ident("alse"); found = "boolean `false`"; break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': found = describe_number(parse_number()); break;
    case '"': eat(); found = describe_string(parse_str()); break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: fail_at_peek(Syntax::ExpectedSomeValue);
  }
  fail_data(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool JsonReader::has_next_element(bool& first) {
  int c = peek_ws();
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingList);
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') fail_at_peek(Syntax::ExpectedListCommaOrEnd);
  eat();
  c = peek_ws();
  if (c == ']') fail_at_peek(Syntax::TrailingComma);
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingValue);
  return true;
}

bool JsonReader::has_next_key(bool& first) {
  int c = peek_ws();
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingObject);
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') fail_at_peek(Syntax::KeyMustBeAString);
    return true;
  }
  if (c != ',') fail_at_peek(Syntax::ExpectedObjectCommaOrEnd);
  eat();
  c = peek_ws();
  if (c == '"') return true;
  if (c == '}') fail_at_peek(Syntax::TrailingComma);
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingValue);
  fail_at_peek(Syntax::KeyMustBeAString);
}

void JsonReader::parse_object_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingObject);
  fail_at_peek(Syntax::ExpectedColon);
}

void JsonReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingList);
  if (c == ',') {
    eat();
    if (peek_ws() == ']') fail_at_peek(Syntax::TrailingComma);
  }
  fail_at_peek(Syntax::TrailingCharacters);
}

void JsonReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  if (c == kEof) fail_at_peek(Syntax::EofWhileParsingObject);
  if (c == ',') fail_at_peek(Syntax::TrailingComma);
  fail_at_peek(Syntax::TrailingCharacters);
}

void JsonReader::settle_map_for_failure() {
  try {
    if (peek_ws() == '}') eat();
  } catch (...) {
  }
}

void JsonReader::settle_seq_for_failure() {
  try {
    if (peek_ws() == ']') eat();
  } catch (...) {
  }
}

void JsonReader::end_of_input() {
  if (peek_ws() != kEof) fail_at_peek(Syntax::TrailingCharacters);
}

std::string describe_float(double value) { return "floating point `" + format_float(value) + "`"; }

std::string describe_string(std::string_view value) { return "string " + debug_quoted(value); }

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return fmt::format("integer `{}`", n.u);
    case Number::Kind::I64: return fmt::format("integer `{}`", n.i);
    case Number::Kind::F64: return describe_float(n.f);
  }
  return {};
}

std::string expected_list(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace bk::record
