#include "engine/crypto/secret_text_codec.hpp"

#include <fmt/format.h>

namespace bk::crypto {

std::string SecretTextCodec::type_message(std::string_view kind) {
  return fmt::format("invalid type: {}, expected a string", kind);
}

void SecretTextCodec::read(record::JsonReader& r, SecretString& out) {
  using record::JsonReader;
  int c = r.peek_ws();
  if (c == JsonReader::kEof) r.fail_at_peek(record::Syntax::EofWhileParsingValue);
  if (c == '"') {
    r.eat();
    out = SecretString(r.parse_str());
    return;
  }
  std::string_view kind;
  switch (c) {
    case 'n': kind = "null"; break;
    case 't':
    case 'f': kind = "boolean"; break;
    case '[': kind = "sequence"; break;
    case '{': kind = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        kind = r.parse_number().kind == record::Number::Kind::F64 ? "floating point" : "integer";
        r.fail_data(type_message(kind));
      }
      r.fail_at_peek(record::Syntax::ExpectedSomeValue);
  }
  r.ignore_value();
  r.fail_data(type_message(kind));
}

}  // namespace bk::crypto
