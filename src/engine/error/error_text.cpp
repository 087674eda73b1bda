#include "engine/error/error_text.hpp"

#include "engine/error/debug_text.hpp"

#include <algorithm>
#include <cstdint>

namespace bk {
namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool has_os_code(std::string_view text, int code) {
  return contains(text, "(os error " + std::to_string(code) + ")");
}

constexpr std::string_view kMacBlocked = "macOS blocked BrightKeeper from reading it";

}  // namespace

bool is_permission_denied_text(std::string_view text) {
  if (contains(text, kMacBlocked) || has_os_code(text, 5)) return true;
  std::string lower = ascii_lower(text);
  return contains(lower, "permission") || contains(lower, "not permitted") || contains(lower, "access is denied") ||
         contains(lower, "access denied");
}

std::string short_io_reason(std::string_view text) {
  if (contains(text, kMacBlocked)) return std::string(text);
  std::string_view head = text.substr(0, std::min(text.find(" (os error"), text.size()));
  std::string lower = ascii_lower(head);
  if (has_os_code(text, 5) || contains(lower, "permission denied") || contains(lower, "access is denied") ||
      contains(lower, "access denied") || contains(lower, "not permitted"))
    return "no permission";
  if (has_os_code(text, 32) || has_os_code(text, 33) || contains(lower, "used by another process") ||
      contains(lower, "locked a portion") || contains(lower, "resource busy") || contains(lower, "text file busy"))
    return "in use";
  while (!head.empty() && head.back() == '.') head.remove_suffix(1);
  return std::string(head);
}

std::string portable_path_under(const std::filesystem::path& root, const std::filesystem::path& path) {
  if (path.empty()) return ".";
  std::filesystem::path rest = path;
  if (path.is_absolute()) {
    auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (root_end == root.end()) {
      std::filesystem::path below;
      for (auto it = path_it; it != path.end(); ++it) below /= *it;
      rest = below;
    }
  }
  std::string out;
  for (const auto& part : rest) {
    if (part.empty() || part == "." || part == ".." || part == part.root_name() || part == part.root_directory() ||
        part.string() == "/")
      continue;
    if (!out.empty()) out.push_back('/');
    out += part.string();
  }
  return out.empty() ? "." : out;
}

std::string short_failure_reason(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && chars < 160) {
    Utf8Unit unit = utf8_unit_at(text, i);
    std::uint32_t cp = unit.valid ? unit.code_point : static_cast<unsigned char>(text[i]);
    std::size_t len = unit.length;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))
      out.push_back(' ');
    else
      out.append(text.substr(i, len));
    i += len;
    ++chars;
  }
  bool blank = std::all_of(out.begin(), out.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
  if (blank) return "unknown";
  if (i < text.size()) out += "\xE2\x80\xA6";
  return out;
}

}  // namespace bk
