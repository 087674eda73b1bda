#pragma once
// The user-facing kind of a failed operation's error, by which the command
// layer chooses the client error's code and sentence.

#include "engine/error/engine_error.hpp"

namespace bk {

// A `User` error gives its own kind; reading errors give `RepoCorrupt`, index
// errors `IndexUnavailable`, not-found errors `NotFound`; a plain sentence is
// read for the signs of a full or unreachable destination; an I/O error is
// classified by its system code and kind.
ErrorKind user_error_kind_of(const EngineError& error);
ErrorKind user_error_kind_of_io_error(const IoError& error);

}  // namespace bk
