#include "engine/store/key_rules.hpp"

#include <fmt/format.h>

#include "engine/error/debug_text.hpp"

#include "platform/unicode_text.hpp"

namespace bk::store {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_device_stem(std::string_view component) {
  std::string_view stem = component.substr(0, std::min(component.find('.'), component.size()));
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string up;
  for (char c : stem) up.push_back(upper(c));
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9';
}

bool is_canonical_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (platform::trim_unicode_white_space(c) != c) return false;
  if (c.back() == '.' || c.find(':') != std::string_view::npos) return false;
  return !is_device_stem(c);
}

}  // namespace

bool is_canonical_repository_key(std::string_view key) {
  if (key.empty()) return true;
  if (key.front() == '/' || key.front() == '\\') return false;
  if (key.size() >= 2 && key[1] == ':') return false;
  if (key.find('\\') != std::string_view::npos) return false;
  for (std::size_t i = 0; i < key.size();) {
    auto step = platform::decode_utf8_step(key, i);
    if (step.valid && is_control(step.code_point)) return false;
    i += step.length;
  }
  std::string_view rest = key;
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    std::size_t slash = rest.find('/');
    if (!is_canonical_component(rest.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::string quoted_key(std::string_view key) { return debug_quoted(key); }

Status validate_repository_relative_key(std::string_view key, std::string_view label) {
  if (is_canonical_repository_key(key)) return {};
  return fail_other(fmt::format(
      "Invalid {} {}: keys must contain only normal forward-slash components beneath the configured repository root.",
      label, quoted_key(key)));
}

std::string repository_backend_key(std::string_view prefix, std::string_view key) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return std::string(key);
  std::string out;
  out.reserve(prefix.size() + 1 + key.size());
  out.append(prefix).push_back('/');
  out.append(key);
  return out;
}

std::uint8_t classify_durable_key(std::string_view key) {
  if (key.size() < 10) return 5;
  for (std::string_view p : {"snapshots/", "filelists/", "metadata/snapshots/", "metadata/filelists/"})
    if (key.starts_with(p)) return 2;
  if (key.starts_with("metadata/image-manifests/")) return 3;
  return 5;
}

}  // namespace bk::store
