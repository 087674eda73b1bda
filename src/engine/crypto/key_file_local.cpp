#include "engine/crypto/key_file_local.hpp"

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "engine/util/byte_text.hpp"
#include "platform/process_id.hpp"

namespace bk::crypto {
namespace {

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_temp_counter{0};

constexpr std::string_view kTooLarge = "keys.json is unexpectedly large; refusing unbounded key metadata";

// Reads at most `limit` bytes; fewer at the end of the file.
Result<std::string> read_up_to(const platform::File& file, std::size_t limit) {
  std::string out;
  out.resize(limit);
  out.resize(BK_TRY(platform::read_up_to(file, util::as_writable_bytes(out))));
  return out;
}

}  // namespace

Result<KeyFile> read_local_key_file(const std::filesystem::path& path, platform::FileSystem& files) {
  platform::File file = BK_TRY(files.open_file(path, {}));
  return read_opened_key_file(file);
}

Result<KeyFile> read_opened_key_file(const platform::File& file) {
  if (BK_TRY(file.status()).size > kKeyFileMaxBytes) return fail_other(std::string(kTooLarge));
  std::string bytes = BK_TRY(read_up_to(file, kKeyFileMaxBytes + 1));
  if (bytes.size() > kKeyFileMaxBytes) return fail_other(std::string(kTooLarge));
  return parse_key_file(bytes);
}

Result<platform::Replaced> write_key_file_atomically(const KeyFile& file, const std::filesystem::path& target,
                                                     platform::FileSystem& files) {
  BK_TRY_VOID(check_key_file(file));
  std::string text = key_file_text(file);
  std::filesystem::path parent = target.parent_path();
  platform::Folder folder =
      BK_TRY(files.open_folder(parent.empty() ? std::filesystem::path(".") : parent, platform::LinkAtEnd::Follow));
  const std::string name = target.filename().string();

  platform::DurableReplacement how;
  how.next_temporary = [&] {
    return fmt::format("{}.tmp-{}-{}", name, platform::current_process_id(), g_temp_counter.fetch_add(1));
  };
  how.check = [&](const platform::Folder& in, std::string_view temporary) -> Status {
    platform::File written = BK_TRY(in.open_file(temporary, {}));
    std::string back = BK_TRY(read_up_to(written, kKeyFileMaxBytes + 1));
    KeyFile reread = BK_TRY(read_key_file_record(back));
    if (reread.slots != file.slots)
      return fail_other("keys.json re-read verification failed before swap; keeping the existing file");
    return {};
  };
  return platform::replace_durably(folder, name, util::as_bytes(text), how);
}

}  // namespace bk::crypto
