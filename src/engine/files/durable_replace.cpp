#include "engine/files/durable_replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "engine/guardian/protection_route.hpp"
#include "platform/durable_io.hpp"
#include "platform/process_id.hpp"
#include "platform/unique_fd.hpp"

namespace bk::files {
namespace {

std::atomic<std::uint64_t> g_collisions{0};
std::atomic<std::uint64_t> g_durable_attempts{0};

constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;

std::filesystem::path collision_path(const std::filesystem::path& temp) {
  std::string name = temp.filename().string();
  if (name.empty() || name == "." || name == "..") name = "brightkeeper.tmp";
  return temp.parent_path() / fmt::format("{}.{}-{}", name, platform::current_process_id(), g_collisions++);
}

}  // namespace

platform::IoStatus rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto wait = std::chrono::milliseconds(5);
  for (int attempt = 1;; ++attempt) {
    auto r = platform::rename_replacing(from, to);
    if (r) return r;
    auto code = r.error().raw_os_error();
    bool conflict = code && (*code == kSharingViolation || *code == kLockViolation);
    if (!conflict || attempt == 8) return r;
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(250));
  }
}

namespace {

// Writes `bytes` to the new temporary file `temp` (open as `fd`), flushes it
// and renames it over `target`; after a failure the temporary is removed.
Status commit_temporary(platform::UniqueFd fd, const std::filesystem::path& temp, const std::filesystem::path& target,
                        std::span<const std::uint8_t> bytes) {
  auto written = [&]() -> platform::IoStatus {
    BK_TRY_VOID(platform::write_all(fd.get(), bytes));
    BK_TRY_VOID(platform::sync_file_ignoring_unsupported(fd.get()));
    fd.reset();
    return rename_with_retry(temp, target);
  }();
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(written.error());
  }
  return {};
}

}  // namespace

Status replace_file_through_temporary(const std::filesystem::path& temp, const std::filesystem::path& target,
                                      std::span<const std::uint8_t> bytes) {
  if (BK_TRY(guardian::protected_write_route(target))) return guardian::guardian_send_file(target, bytes);

  std::filesystem::path actual = temp;
  platform::UniqueFd fd;
  for (;;) {
    fd.reset(::open(actual.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) break;
    if (errno != EEXIST) return fail(platform::last_os_error());
    actual = collision_path(temp);
  }

  return commit_temporary(std::move(fd), actual, target, bytes);
}

Status replace_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(platform::io_error_from_errno(ec.value()));
  }
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") name = "settings";
  std::filesystem::path temp;
  platform::UniqueFd fd;
  for (;;) {
    temp = parent / fmt::format("{}.tmp-{}-{}", name, platform::current_process_id(), g_durable_attempts++);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd) break;
    if (errno != EEXIST) return fail(platform::last_os_error());
  }
  return commit_temporary(std::move(fd), temp, path, bytes);
}

}  // namespace bk::files
