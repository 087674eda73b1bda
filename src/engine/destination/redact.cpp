#include "engine/destination/redact.hpp"

#include <array>
#include <cstdint>

namespace bk::destination {
namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the white-space character that begins at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return is_white_space(b) ? 1 : 0;
  if ((b & 0xE0) == 0xC0 && i + 1 < s.size())
    return is_white_space(((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu)) ? 2 : 0;
  if ((b & 0xF0) == 0xE0 && i + 2 < s.size())
    return is_white_space(((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu)) ? 3 : 0;
  return 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    unsigned char b = static_cast<unsigned char>(s[start]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return white_space_at(s, start) == len ? len : 0;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size())
    if (std::size_t n = white_space_at(s, begin)) begin += n;
    else break;
  std::size_t end = s.size();
  while (end > begin)
    if (std::size_t n = white_space_before(s, end)) end -= n;
    else break;
  return s.substr(begin, end - begin);
}

std::string without_user_information(std::string_view s) {
  std::size_t scheme = s.find("://");
  if (scheme == std::string_view::npos) return std::string(s);
  std::size_t start = scheme + 3;
  std::size_t end = s.find_first_of("/?\\#", start);
  if (end == std::string_view::npos) end = s.size();
  std::size_t at = s.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, start));
  out.append(s.substr(start + at + 1));
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_at(std::string_view s, std::size_t i, std::string_view pattern) {
  if (s.size() - i < pattern.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k)
    if (lower(s[i + k]) != pattern[k]) return false;
  return true;
}

bool ends_value(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '&' || c == ';'; }

std::string redact_parameter(std::string_view s, std::string_view pattern) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!matches_at(s, i, pattern)) {
      ++i;
      continue;
    }
    std::size_t value = i + pattern.size();
    out.append(s.substr(copied, value - copied));
    out.append("<redacted>");
    std::size_t end = value;
    while (end < s.size() && !ends_value(s[end])) ++end;
    copied = i = end;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::string redact_destination_text(std::string_view text) {
  std::string out = without_user_information(trim(text));
  for (std::string_view pattern : {"password=", "pass=", "passwd=", "secret=", "token="})
    out = redact_parameter(out, pattern);
  return out;
}

}  // namespace bk::destination
