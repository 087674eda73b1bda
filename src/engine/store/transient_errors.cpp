#include "engine/store/transient_errors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace bk::store {
namespace {

constexpr std::array<std::int32_t, 8> kTransientCodes{21, 53, 59, 64, 67, 1167, 1231, 1232};
constexpr std::array<IoKind, 8> kTransientKinds{IoKind::ConnectionRefused,  IoKind::ConnectionReset,
                                                IoKind::HostUnreachable,    IoKind::NetworkUnreachable,
                                                IoKind::ConnectionAborted,  IoKind::NotConnected,
                                                IoKind::BrokenPipe,         IoKind::TimedOut};

bool is_transient_code(std::int32_t code) {
  return std::find(kTransientCodes.begin(), kTransientCodes.end(), code) != kTransientCodes.end();
}

// The number of the first "(os error N)" in the text; none when it is missing
// or not a plain signed decimal number.
std::optional<std::int32_t> os_error_in_text(std::string_view text) {
  constexpr std::string_view kMarker = "(os error ";
  std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find(')'));
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::size_t first = rest.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  rest = rest.substr(first, rest.find_last_not_of(kSpace) - first + 1);
  if (rest.starts_with('+')) {
    rest.remove_prefix(1);
    if (rest.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size() || rest.empty()) return std::nullopt;
  return value;
}

}  // namespace

bool is_transient_network_error(const EngineError& error) {
  if (const IoError* io = error.io()) {
    if (std::find(kTransientKinds.begin(), kTransientKinds.end(), io->kind()) != kTransientKinds.end()) return true;
    if (auto code = io->raw_os_error()) return is_transient_code(*code);
  }
  auto code = os_error_in_text(error.to_string());
  return code && is_transient_code(*code);
}

}  // namespace bk::store
