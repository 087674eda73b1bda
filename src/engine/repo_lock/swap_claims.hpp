#pragma once
// What restore-type reading asks of the swap claims beside a repository root
// (held by a format conversion or a repository setup while it exchanges the
// root's folder). Taking the lock refuses every claimed root through
// `repo::repository_claims`; reading is more lenient: a root that still holds
// a readable configuration may be read while its claim's holder is gone. The
// conversion code gives the engine context the real inspection; until it does,
// no root is claimed.

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::repo_lock {

class SwapClaims {
 public:
  virtual ~SwapClaims() = default;
  // The claim folder of a swap claim on `root`, if there is one.
  virtual Result<std::optional<std::filesystem::path>> inspect_repo_swap_claims(const std::filesystem::path& root) = 0;
  // True when `root` has a "config.json" that reads as a repository configuration.
  virtual bool root_has_readable_config(const std::filesystem::path& root) = 0;
  // The refusal for reading a root whose swap claim is held: the stopped
  // conversion's explanation where it applies, else the conflict with the claim.
  virtual EngineError refuse_swap_claimed_root(context::EngineContext& context, const std::filesystem::path& root,
                                               const std::filesystem::path& claim) = 0;
};

// The stand-in that finds no claim.
std::shared_ptr<SwapClaims> make_no_swap_claims();

}  // namespace bk::repo_lock
