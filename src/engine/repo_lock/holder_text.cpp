#include "engine/repo_lock/holder_text.hpp"

#include <fmt/format.h>

#include "engine/repo_lock/lock_services.hpp"

namespace bk::repo_lock {

std::string describe_lock_holder(std::optional<std::string_view> label, std::optional<std::uint64_t> age_seconds,
                                 bool suggest_release) {
  std::string out = label ? fmt::format("Another BrightKeeper task ({}) is using this backup location.", *label)
                          : std::string("Another BrightKeeper task is using this backup location.");
  if (age_seconds) {
    std::uint64_t age = *age_seconds;
    if (age > 7199) {
      out += fmt::format(" It was last active about {} hours ago.", age / 3600);
    } else if (age > 119) {
      out += fmt::format(" It was last active {} minutes ago.", age / 60);
    } else {
      out += " It was active in the last 2 minutes.";
    }
  }
  out += " Try again when it finishes.";
  if (suggest_release) {
    out += fmt::format(" If that computer is turned off or no longer uses this backup location, choose {}.",
                       kReleaseLeftoverLockLabel);
  }
  return out;
}

EngineError holder_conflict_error(context::EngineContext& context, const LockHolderView& view,
                                  std::string_view operation, std::optional<std::uint64_t> age_seconds) {
  std::string label = fmt::format("{} on {}", operation, view.host);
  bool alive = judge_lock_holder(context, view) == HolderState::Alive;
  return EngineError::user(alive ? ErrorKind::Conflict : ErrorKind::LeftoverLock,
                           describe_lock_holder(label, age_seconds, !alive));
}

EngineError holder_conflict_error(context::EngineContext& context, const LockInfo& info,
                                  std::optional<std::uint64_t> age_seconds) {
  return holder_conflict_error(context, holder_view(info), info.operation, age_seconds);
}

EngineError lease_conflict_error(context::EngineContext& context, const LeaseInfo& lease) {
  std::optional<std::uint64_t> age;
  std::uint64_t now = unix_seconds(lock_clock(context).wall_now());
  if (lease.acquired_epoch != 0 && lease.acquired_epoch <= now) age = now - lease.acquired_epoch;
  return holder_conflict_error(context, holder_view(lease), lease.operation, age);
}

EngineError unknown_holder_conflict_error(std::optional<std::uint64_t> age_seconds) {
  return EngineError::user(ErrorKind::LeftoverLock, describe_lock_holder(std::nullopt, age_seconds, true));
}

}  // namespace bk::repo_lock
