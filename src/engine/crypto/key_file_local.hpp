#pragma once
// The key file of a repository in a local folder: bounded reading, and
// atomic storing through a temporary file beside it that is flushed, read
// back and compared before it replaces `keys.json` in one rename. A reader
// (or a process that stops at any point) sees the old file or the new one,
// never a part of either. The folder is opened once and every step works in
// that folder, whatever happens to the path meanwhile.

#include <filesystem>

#include "engine/crypto/key_file.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::crypto {

// Refuses a file of 65537 bytes or more unread ("keys.json is unexpectedly
// large; refusing unbounded key metadata"); then parses and checks it (see
// `parse_key_file`). Open and read failures are I/O errors; a link at the
// path, a folder, a named pipe or any other entry that is not a regular file
// is refused without waiting ("file component is a reparse point or
// non-file").
Result<KeyFile> read_local_key_file(const std::filesystem::path& path, platform::FileSystem& files);
// The same for a key file that is already open (a repository's `keys.json`,
// opened through the repository's bound root folder).
Result<KeyFile> read_opened_key_file(const platform::File& file);

// Checks the file, writes it to "{target}.tmp-{pid}-{n}" (created new),
// flushes it, reads it back and compares the slots ("keys.json re-read
// verification failed before swap; keeping the existing file"), then renames
// it over the target and flushes the folder. On any failure the temporary file
// is removed and the old target is left as it was. Once the rename is done the
// new file is in place and success is returned, with `unflushed` set when the
// folder flush after the rename failed: a warning for the caller to show (the
// new recovery key text, if any, must not be dropped).
Result<platform::Replaced> write_key_file_atomically(const KeyFile& file, const std::filesystem::path& target,
                                                     platform::FileSystem& files);

}  // namespace bk::crypto
