#include "engine/files/durable_replace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/guardian/protection_route.hpp"
#include "platform/durable_io.hpp"
#include "platform/process_id.hpp"
#include "platform/unique_fd.hpp"

namespace bk::files {
namespace {

// Process-wide, like the process id the temporary names carry.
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

platform::IoResult<platform::Replaced> rename_with_retry(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
  auto wait = std::chrono::milliseconds(5);
  for (int attempt = 1;; ++attempt) {
    auto r = platform::rename_replacing_then_flush(from, to);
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
// and renames it over `target`; after a failure the temporary is removed. Once
// the rename is done the target is replaced, and that is what is reported even
// when the folder flush after it failed.
Status commit_temporary(platform::UniqueFd fd, const std::filesystem::path& temp, const std::filesystem::path& target,
                        std::span<const std::uint8_t> bytes) {
  auto written = [&]() -> platform::IoStatus {
    BK_TRY_VOID(platform::write_all(fd.get(), bytes));
    BK_TRY_VOID(platform::sync_file_ignoring_unsupported(fd.get()));
    fd.reset();
    BK_TRY_VOID(rename_with_retry(temp, target));
    return {};
  }();
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(written.error());
  }
  return {};
}

}  // namespace

Status replace_file_through_temporary(context::EngineContext& context, const std::filesystem::path& temp,
                                      const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  guardian::ProtectionRoute& route = context.protection_route();
  if (BK_TRY(route.protected_write_route(target))) return route.guardian_send_file(target, bytes);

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

namespace {

// Makes the missing folders of `folder`, outermost first, and flushes the parent
// of each one made, so that a file written into it cannot vanish with its
// folder after a crash.
Status make_folders_durably(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; p.has_relative_path(); p = p.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec) || ec) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    bool made = std::filesystem::create_directory(*it, ec);
    if (ec) return fail(platform::io_error_from_errno(ec.value()));
    std::filesystem::path parent = it->parent_path();
    if (made) BK_TRY_VOID(platform::sync_directory(parent.empty() ? std::filesystem::path(".") : parent));
  }
  return {};
}

}  // namespace

Status replace_file_durably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) BK_TRY_VOID(make_folders_durably(parent));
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
