#pragma once
// The automatic-backup plan hold: one saved plan runs in one place at a time,
// whichever runner (the open application's scheduler, a scheduled task, the
// resident change watcher, another computer) starts it. A runner takes the
// plan's hold before an automatic run; one that finds the hold taken skips the
// run (the answer "nothing") and tries again later. The hold is separate from
// the repository lock, which the run takes afterwards, and it also catches a
// runner that hangs: a live runner whose hold stayed unchanged for 30 minutes
// blocks the plan with an error the user can act on.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo_lock/guard.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kAutomaticRunnerStuck =
    "An earlier automatic backup on this computer has held this plan for more than 30 minutes without responding, "
    "so this plan did not run. Quit BrightKeeper and open it again, or restart this computer.";
inline constexpr std::string_view kAutomaticRunnerBusy =
    "Another BrightKeeper automatic runner is already handling this saved plan. This copy will recheck after that "
    "run finishes.";
inline constexpr std::string_view kUnsafeAutomaticCoordination =
    "This remote backup provider cannot safely coordinate simultaneous automatic backups. BrightKeeper refused to "
    "use an unsafe read-then-write claim.";

// "lineage={lineage or legacy}\ndefinition={definition}\nsource={trimmed source}".
std::string automatic_plan_key_text(std::optional<std::string_view> lineage, std::string_view definition,
                                    std::string_view source);
// "automatic-" + the BLAKE3 hex digest of the key text + ".lock".
std::string automatic_hold_name(std::optional<std::string_view> lineage, std::string_view definition,
                                std::string_view source);

// The held hold, nothing (another runner holds the plan: skip this run), or
// an error.
Result<std::optional<RepoLockGuard>> hold_automatic_plan(const repo::Repo& repo,
                                                         std::optional<std::string_view> lineage,
                                                         std::string_view definition, std::string_view source);
// In "{folder}/locks": the claim folder named like the hold with ".claim"
// (holding the runner's owner file); a file named like the hold counts as taken.
Result<std::optional<RepoLockGuard>> hold_automatic_plan_locally(
    context::EngineContext& context, const std::filesystem::path& folder, std::string_view name,
    std::shared_ptr<const store::RepoStore> attach = nullptr);
// The marker "locks/{name}" with the runner's lease (mode "automatic").
Result<std::optional<RepoLockGuard>> hold_automatic_plan_remotely(const store::RepoStore& store,
                                                                  std::string_view name);

// Whether a hold marker may be removed; sets `stuck` for a live runner whose
// marker stayed unchanged for 1800 seconds.
bool automatic_hold_is_reclaimable(context::EngineContext& context, const std::filesystem::path& marker, bool& stuck);

}  // namespace bk::repo_lock
