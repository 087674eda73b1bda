#pragma once
// A cleanup (an exclusive holder) at work elsewhere explains data that went
// missing while a restore read it.

#include <functional>

#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo_lock {

// True when the repository's exclusive lock is held right now (a held
// "exclusive.lock" or "exclusive.claim", or an active exclusive lease). An
// inspection that fails counts as no lock. Never fails.
bool cleanup_lock_present(const repo::Repo& repo);

// True for the errors that mean "not found": an I/O error of that kind, the
// engine's not-found error, or the kinds NotFound and StoredDataMissing.
bool is_missing_data_error(const EngineError& error);

// With `explain`, a not-found error while the exclusive lock is held becomes
// kind CleanupStarted, "Backup data went missing while another computer held
// the cleanup lock: {error}"; every other error passes unchanged.
EngineError explain_missing_data_under_foreign_cleanup(EngineError error, const repo::Repo& repo, bool explain);

// The outcome of a restore write step: "Restore cancelled before writing."
// (kind Cancelled) when `cancelled` says so, else the outcome with a missing
// piece explained as above.
template <class T>
Result<T> check_restore_write(const std::function<bool()>& cancelled, const repo::Repo& repo, bool explain,
                              Result<T> outcome) {
  if (cancelled && cancelled()) return fail_user(ErrorKind::Cancelled, "Restore cancelled before writing.");
  if (outcome) return outcome;
  return fail(explain_missing_data_under_foreign_cleanup(std::move(outcome).error(), repo, explain));
}

}  // namespace bk::repo_lock
