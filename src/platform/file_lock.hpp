#pragma once
// Whole-file locks between processes. They belong to the open file (flock), so
// two opens of one file in one process exclude each other as two processes do,
// and closing the descriptor (or the process ending) releases the lock.
// Record locks (fcntl) are never used: they are per process and vanish when any
// descriptor of the file is closed.

#include "platform/io_result.hpp"

namespace bk::platform {

// Waits until the exclusive lock is granted.
IoStatus lock_file_exclusive(int fd);
// Waits until the shared lock is granted.
IoStatus lock_file_shared(int fd);
// True when granted at once, false when another holder keeps it.
IoResult<bool> try_lock_file_exclusive(int fd);
IoResult<bool> try_lock_file_shared(int fd);
IoStatus unlock_file(int fd);

}  // namespace bk::platform
