#pragma once
// This computer's name and the owner tokens written into lock files.

#include <optional>
#include <string>

namespace bk::platform {

// The host name as UTF-8 (invalid sequences replaced) without surrounding white
// space; an empty text when the system does not give one.
std::string local_computer_name();

// "{host}-{pid}-{nanos}-{counter}": host is the first 64 characters of the
// computer name with every character other than an ASCII letter, digit, "-",
// "." or "_" replaced by "_"; nanos the time since 1970 (0 before it); counter a
// process-wide count from 0. Unique within a process.
std::string lock_owner_token();

// Tests: the raw bytes the system reports as the host name; nullopt restores
// the real name.
void inject_computer_name(std::optional<std::string> raw);

}  // namespace bk::platform
