#pragma once
// This computer's name and the owner tokens written into lock files.

#include <string>
#include <string_view>

namespace bk::platform {

// The host name as UTF-8 (invalid sequences replaced) without surrounding white
// space; an empty text when the system does not give one.
std::string local_computer_name();
// The same cleaning of the raw bytes of a host name.
std::string computer_name_from_host_name(std::string_view raw);

// "{host}-{pid}-{nanos}-{counter}": host is the first 64 characters of
// `computer_name` with every character other than an ASCII letter, digit, "-",
// "." or "_" replaced by "_"; nanos the time since 1970 (0 before it); counter a
// process-wide count from 0. Unique within a process.
std::string lock_owner_token(std::string_view computer_name);

}  // namespace bk::platform
