#include "engine/files/durable_replace.hpp"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/guardian/protection_route.hpp"
#include "platform/process_id.hpp"

namespace bk::files {
namespace {

namespace fs = std::filesystem;

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_collisions{0};
std::atomic<std::uint64_t> g_durable_attempts{0};

fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes the missing folders of `folder`, outermost first, and flushes the parent
// of each one made, so that a file written into it cannot vanish with its
// folder after a crash.
Status make_folders_durably(platform::FileSystem& files, const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; p.has_relative_path(); p = p.parent_path()) {
    auto found = files.status_following(p);
    if (found || !(found.error().is(IoKind::NotFound) || found.error().is(IoKind::NotADirectory))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = files.create_folder(*it, platform::Permissions::Default);
    if (!made) {
      // One made meanwhile by someone else is as good, and theirs to flush.
      auto found = files.status_following(*it);
      if (!made.error().is(IoKind::AlreadyExists) || !found || found->kind != platform::EntryKind::Folder)
        return fail(made.error());
      continue;
    }
    platform::Folder parent = BK_TRY(files.open_folder(folder_of(*it), platform::LinkAtEnd::Follow));
    BK_TRY_VOID(parent.flush());
  }
  return {};
}

}  // namespace

Result<platform::Replaced> replace_file_through_temporary(context::EngineContext& context, const fs::path& temp,
                                                          const fs::path& target, std::span<const std::uint8_t> bytes) {
  guardian::ProtectionRoute& route = context.protection_route();
  if (BK_TRY(route.protected_write_route(target))) {
    BK_TRY_VOID(route.guardian_send_file(target, bytes));
    return platform::Replaced{};
  }
  platform::Folder folder = BK_TRY(context.file_system().open_folder(folder_of(temp), platform::LinkAtEnd::Follow));
  std::string name = temp.filename().string();
  bool first = true;
  platform::DurableReplacement how;
  how.next_temporary = [&]() -> std::string {
    if (std::exchange(first, false)) return name;
    std::string base = name.empty() || name == "." || name == ".." ? "brightkeeper.tmp" : name;
    return fmt::format("{}.{}-{}", base, platform::current_process_id(), g_collisions++);
  };
  return platform::replace_durably(folder, target.filename().string(), bytes, how);
}

Result<platform::Replaced> replace_file_durably(const fs::path& path, std::span<const std::uint8_t> bytes,
                                                platform::FileSystem& files) {
  fs::path parent = path.parent_path();
  if (!parent.empty()) BK_TRY_VOID(make_folders_durably(files, parent));
  platform::Folder folder = BK_TRY(files.open_folder(folder_of(path), platform::LinkAtEnd::Follow));
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") name = "settings";
  platform::DurableReplacement how;
  how.next_temporary = [&] {
    return fmt::format("{}.tmp-{}-{}", name, platform::current_process_id(), g_durable_attempts++);
  };
  how.permissions = platform::Permissions::OwnerOnly;
  return platform::replace_durably(folder, path.filename().string(), bytes, how);
}

}  // namespace bk::files
