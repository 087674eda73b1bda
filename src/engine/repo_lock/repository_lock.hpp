#pragma once
// The one entry through which repository work takes the repository lock, and
// the machine-local coordination of an open repository.
//
// A repository with a local folder gets the local lock on its root. Without
// one, the storage's conditional writes are checked first: storage that
// honours them gets the marker lock of `remote_lock.hpp`; storage that does
// not is locked on this computer only, on the coordination folder of the
// repository's identity (the storage check warns that other computers are not
// fenced).

#include <functional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"
#include "engine/repo_lock/guard.hpp"
#include "engine/repo_lock/records.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

// Called before every lock request with whether it is exclusive (the
// verification code settles its own work there); the lock relies on nothing it
// does. That code gives it to the engine context; none until then.
using PreLockHook = std::function<void(const repo::Repo& repo, bool exclusive)>;

Result<RepoLockGuard> repository_lock_operation(const repo::Repo& repo, LockMode mode, std::string_view operation);

// The identity captured when the repository was opened (the error
// `kIdentityNotCaptured` when there is none).
Result<std::string> captured_repository_identity(const repo::Repo& repo);
// The coordination lock of an open repository, by the identity captured at open.
Result<RepoLockGuard> take_repo_coordination_lock(const repo::Repo& repo, LockMode mode, std::string_view operation);
// The identity read from the repository's "config.json" through the store view
// ("Could not read repository identity for machine-local coordination: " + cause).
Result<std::string> read_coordination_identity(const store::RepoStore& store);
Result<RepoLockGuard> take_store_coordination_lock(const store::RepoStore& store, LockMode mode,
                                                   std::string_view operation);

}  // namespace bk::repo_lock
