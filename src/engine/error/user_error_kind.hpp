#pragma once
// The user-facing kind of a failed operation's error, by which the command
// layer chooses the client error's code and sentence.

#include "engine/error/engine_error.hpp"

namespace bk {

// A `User` error gives its own kind; reading errors give `RepoCorrupt`, index
// errors `IndexUnavailable`, not-found errors `NotFound`; a plain sentence
// gives `DestinationFull` or `DestinationUnavailable` when the system failure
// behind it has a full-disk or unreachable-destination Windows code; an I/O
// error is classified by the code it shows and its kind.
ErrorKind user_error_kind_of(const EngineError& error);
ErrorKind user_error_kind_of_io_error(const IoError& error);

}  // namespace bk
