#include "platform/machine_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/file_reads.hpp"
#include "platform/unicode_text.hpp"
#include "platform/unique_fd.hpp"

namespace bk::platform {
namespace {

constexpr std::size_t kMachineIdFileCap = 4096;

// The fields of `line` split at runs of Unicode white space.
std::vector<std::string_view> white_space_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < line.size()) {
    Utf8Step step = decode_utf8_step(line, pos);
    bool blank = step.valid && is_unicode_white_space(step.code_point);
    if (blank && start != std::string_view::npos) {
      fields.push_back(line.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = pos;
    }
    pos += step.length;
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

}  // namespace

std::optional<std::string> parse_registry_machine_guid(std::string_view output) {
  std::string text = utf8_lossy(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find("MachineGuid") == std::string_view::npos) continue;
    auto fields = white_space_fields(line);
    if (fields.size() < 3) return std::nullopt;
    return std::string(fields[2]);
  }
  return std::nullopt;
}

std::optional<std::string> read_machine_id_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  std::string bytes;
  char buf[1024];
  for (;;) {
    auto n = read_some(fd.get(), buf, sizeof buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    bytes.append(buf, *n);
    if (bytes.size() > kMachineIdFileCap) return std::nullopt;
  }
  std::string text = utf8_lossy(std::string_view(bytes).substr(0, bytes.find('\n')));
  std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> read_machine_guid() { return read_machine_id_file("/etc/machine-id"); }

}  // namespace bk::platform
