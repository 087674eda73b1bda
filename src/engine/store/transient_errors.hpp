#pragma once
// Telling a brief loss of the network or the destination from a lasting
// failure: restores and undeletes report the destination as unavailable (and
// may try again) instead of declaring data missing.

#include "engine/error/engine_error.hpp"

namespace bk::store {

// True for an error of code Transient (an I/O error of a connection kind:
// refused, reset, aborted, not connected, broken pipe, timed out, host or
// network unreachable), and for an error whose system failure has one of the
// network and device-not-ready codes (21, 53, 59, 64, 67, 1167, 1231, 1232),
// also when context was added to it.
bool is_transient_network_error(const EngineError& error);

}  // namespace bk::store
