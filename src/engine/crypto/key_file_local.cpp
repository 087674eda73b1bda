#include "engine/crypto/key_file_local.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "platform/durable_io.hpp"
#include "platform/file_reads.hpp"
#include "platform/process_id.hpp"
#include "platform/safe_path.hpp"
#include "platform/unique_fd.hpp"

namespace bk::crypto {
namespace {

using platform::UniqueFd;

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temp_counter{0};

constexpr std::string_view kTooLarge = "keys.json is unexpectedly large; refusing unbounded key metadata";

// Reads at most `limit` bytes; fewer at the end of the file.
Result<std::string> read_up_to(int fd, std::size_t limit) {
  std::string out;
  out.resize(limit);
  out.resize(BK_TRY(platform::read_up_to(fd, out.data(), limit)));
  return out;
}

Result<UniqueFd> open_for_reading(const std::filesystem::path& path) {
  auto file = platform::open_regular_file_for_reading(path);
  if (!file) return fail(file.error());
  return std::move(*file);
}

}  // namespace

Result<KeyFile> read_local_key_file(const std::filesystem::path& path) {
  UniqueFd fd = BK_TRY(open_for_reading(path));
  return read_opened_key_file(fd.get());
}

Result<KeyFile> read_opened_key_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(platform::last_os_error());
  if (st.st_size > static_cast<off_t>(kKeyFileMaxBytes)) return fail_other(std::string(kTooLarge));
  std::string bytes = BK_TRY(read_up_to(fd, kKeyFileMaxBytes + 1));
  if (bytes.size() > kKeyFileMaxBytes) return fail_other(std::string(kTooLarge));
  return parse_key_file(bytes);
}

Result<platform::Replaced> write_key_file_atomically(const KeyFile& file, const std::filesystem::path& target) {
  BK_TRY_VOID(check_key_file(file));
  std::string text = key_file_text(file);
  std::filesystem::path temp = target;
  temp += fmt::format(".tmp-{}-{}", platform::current_process_id(), g_temp_counter.fetch_add(1));

  int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (raw < 0) return fail(platform::last_os_error());
  UniqueFd out(raw);
  auto fail_removing = [&](EngineError e) -> Result<platform::Replaced> {
    out.reset();
    ::unlink(temp.c_str());
    return fail(std::move(e));
  };

  auto bytes = util::as_bytes(text);
  if (auto w = platform::write_all(out.get(), bytes); !w) return fail_removing(w.error());
  if (auto s = platform::sync_file_ignoring_unsupported(out.get()); !s) return fail_removing(s.error());
  out.reset();

  auto reread = [&]() -> Result<KeyFile> {
    UniqueFd in = BK_TRY(open_for_reading(temp));
    std::string back = BK_TRY(read_up_to(in.get(), kKeyFileMaxBytes + 1));
    return read_key_file_record(back);
  }();
  if (!reread) return fail_removing(std::move(reread).error());
  if (reread->slots != file.slots)
    return fail_removing(EngineError::other("keys.json re-read verification failed before swap; keeping the existing file"));

  auto replaced = platform::rename_replacing_then_flush(temp, target);
  if (!replaced) return fail_removing(replaced.error());
  return *std::move(replaced);
}

}  // namespace bk::crypto
