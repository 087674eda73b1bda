#include "platform/app_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/app_folders.hpp"
#include "platform/file_lock.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_path.hpp"
#include "platform/unicode_text.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;

// Process-wide on purpose: the lock files exclude other processes, and two opens of one
// lock file in this process would also exclude each other, so threads queue here first.
std::mutex& app_data_mutex() {
  static std::mutex m;
  return m;
}

// Creates the folder and its missing parents, each new one private to the user.
Status create_private_app_data_folder(const fs::path& dir) {
  BK_TRY_VOID(platform::create_private_folders(dir));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(platform::last_os_error());
  if (!S_ISDIR(st.st_mode)) return fail(platform::io_error_from_errno(ENOTDIR));
  return {};
}

}  // namespace

Result<fs::path> app_data_dir() {
  if (const char* raw = std::getenv("BRIGHTKEEPER_APP_DATA_DIR"); raw && platform::is_valid_utf8(raw)) {
    std::string_view trimmed = platform::trim_unicode_white_space(raw);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  auto roaming = platform::roaming_app_data_folder();
  auto local = platform::local_app_data_folder();
  if (!roaming || !local) return fail_other("no app data dir");
  return *roaming / "brightkeeper" / "BrightKeeper" / "data";
}

Result<fs::path> app_settings_path() { return BK_TRY(app_data_dir()) / "settings.json"; }

AppDataTransaction& AppDataTransaction::operator=(AppDataTransaction&& other) noexcept {
  if (this != &other) {
    release();
    guard_ = std::move(other.guard_);
    locks_ = std::move(other.locks_);
  }
  return *this;
}

AppDataTransaction::~AppDataTransaction() { release(); }

void AppDataTransaction::release() {
  if (guard_.owns_lock()) guard_.unlock();
  locks_.clear();
}

Result<AppDataTransaction> lock_app_data_files(std::vector<std::string> names) {
  fs::path dir = BK_TRY(app_data_dir());
  if (names.empty()) return fail_other("app-data transaction needs at least one lock file");
  for (const auto& name : names)
    if (!platform::is_one_normal_component(name))
      return fail_other("app-data transaction locks must be safe file names");
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::unique_lock guard(app_data_mutex());
  BK_TRY_VOID(create_private_app_data_folder(dir));
  std::vector<platform::UniqueFd> locks;
  locks.reserve(names.size());
  for (const auto& name : names) {
    fs::path file = dir / name;
    platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fail(platform::last_os_error());
    BK_TRY_VOID(platform::lock_file_exclusive(fd.get()));
    locks.push_back(std::move(fd));
  }
  return AppDataTransaction(std::move(guard), std::move(locks));
}

}  // namespace bk::platform
