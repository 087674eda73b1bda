#pragma once
// Stopping a child process exactly before a system call, so that a test can
// kill it at that point (for example between writing a file and renaming it).

#include "support/child_process.hpp"

namespace bk::test {

// For use in a child process: from now on the first rename system call of the
// process (rename, renameat, renameat2) does not run; instead `reached` is
// notified and the process waits to be killed. False when the trap cannot be
// installed.
bool stop_at_first_rename(Signal& reached);

}  // namespace bk::test
