#pragma once
// Setting up an unencrypted backup at a destination: a new plain repository in
// this computer's container of a folder destination, or a config.json written
// create-only at a cloud storage destination, so that two setups can never
// overwrite each other. A destination that already holds a repository (or the
// keys or claim of an unfinished encrypted setup) is refused and left as it is.

#include <string>

#include "engine/destination/destination.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"

namespace bk::repo {

Result<Repo> create_plaintext_repository_at_destination(context::EngineContext& context,
                                                        const destination::Destination& destination);

// "BrightKeeper-repo-" and 64 lowercase hexadecimal characters of fresh random bytes.
Result<std::string> new_named_repository_folder();

// The refusal (kind DestinationSetupIncomplete) when an encrypted setup's fresh
// config.json could not be read back ("fresh config activation read failed:
// {cause}") or was refused ("fresh config was invalid: {cause}").
enum class IncompleteSetupStep : std::uint8_t { ReadBack, Invalid };
EngineError incomplete_encrypted_setup_error(IncompleteSetupStep step, const EngineError& cause);

}  // namespace bk::repo
