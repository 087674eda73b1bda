#pragma once
// Traps on system calls in a child process: stopping it exactly before a call,
// so that a test can kill it at that point (for example between writing a file
// and renaming it), and watching or failing its flushes.

#include "support/child_process.hpp"

namespace bk::test {

// For use in a child process: from now on the first rename system call of the
// process (rename, renameat, renameat2) does not run; instead `reached` is
// notified and the process waits to be killed. False when the trap cannot be
// installed.
bool stop_at_first_rename(Signal& reached);

// For use in a child process: from now on flushes (fsync, fdatasync) do not
// reach the file system. Each writes one line to the file descriptor `log`:
// "folder " or "file " and the path it flushes. A folder's flush answers the
// error `folder_error` when that is not 0; every other flush answers success.
// False when the trap cannot be installed.
bool record_flushes(int log, int folder_error = 0);

}  // namespace bk::test
