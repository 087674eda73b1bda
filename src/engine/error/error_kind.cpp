#include "engine/error/error_kind.hpp"

#include <array>
#include <string>

namespace bk {
namespace {

constexpr std::array<std::string_view, kErrorKindCount> kNames = {
#define BK_X(name) #name,
    BK_ERROR_KINDS(BK_X)
#undef BK_X
};

std::string snake_case(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const std::array<std::string, kErrorKindCount>& codes() {
  static const auto table = [] {
    std::array<std::string, kErrorKindCount> t;
    for (std::size_t i = 0; i < kErrorKindCount; ++i) t[i] = snake_case(kNames[i]);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string_view error_kind_code(ErrorKind kind) { return codes()[static_cast<std::size_t>(kind)]; }

std::optional<ErrorKind> error_kind_from_code(std::string_view code) {
  for (std::size_t i = 0; i < kErrorKindCount; ++i)
    if (codes()[i] == code) return static_cast<ErrorKind>(i);
  return std::nullopt;
}

}  // namespace bk
