#pragma once
// The computer's machine GUID, the fixed identifier the operating system gives
// an installation. Windows keeps it in the registry (MachineGuid under
// HKLM\SOFTWARE\Microsoft\Cryptography) and the program reads it by running
// the registry tool. This system has no registry: the value is read from
// /etc/machine-id (the systemd machine identity, fixed for the installation);
// tests give the engine context another source. The parse of the registry
// tool's output is kept as a pure function so that the Windows form stays
// tested.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bk::platform {

// The machine GUID text, or nothing when there is none.
std::optional<std::string> read_machine_guid();

// The value of the first line (lines end at a line feed) of the registry
// tool's output that contains "MachineGuid": the third of its fields split at
// runs of Unicode white space. Nothing when no line matches or the line has
// fewer than three fields. Invalid UTF-8 is replaced before the split.
std::optional<std::string> parse_registry_machine_guid(std::string_view output);

// The first line of a machine-id file without surrounding white space, or
// nothing when it cannot be read, is empty or is larger than 4096 bytes.
std::optional<std::string> read_machine_id_file(const std::filesystem::path& path);

}  // namespace bk::platform
