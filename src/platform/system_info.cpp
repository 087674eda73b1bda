#include "platform/system_info.hpp"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "platform/process_id.hpp"
#include "platform/unicode_text.hpp"

namespace bk::platform {
namespace {

// Process-wide: the tokens carry the process id and must differ within it.
std::atomic<std::uint64_t> g_token_counter{0};

std::string raw_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return std::string(buf);
}

std::string token_host(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < name.size() && chars < 64; ++chars) {
    Utf8Step s = decode_utf8_step(name, pos);
    char c = name[pos];
    bool keep = s.length == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '-' || c == '.' || c == '_');
    out.push_back(keep ? c : '_');
    pos += s.length;
  }
  return out;
}

}  // namespace

std::string computer_name_from_host_name(std::string_view raw) {
  std::string name = utf8_lossy(raw);
  return std::string(trim_unicode_white_space(name));
}

std::string local_computer_name() { return computer_name_from_host_name(raw_host_name()); }

std::string lock_owner_token(std::string_view computer_name) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanos < 0) nanos = 0;
  std::uint64_t counter = g_token_counter.fetch_add(1);
  return fmt::format("{}-{}-{}-{}", token_host(computer_name), current_process_id(), nanos, counter);
}

}  // namespace bk::platform
