#pragma once
// What the engine knows about the computer it runs on: its name, its machine
// GUID and whether the program runs with elevated rights. The system answers
// unless the context was given a stand-in; tests use stand-ins to play another
// computer (a stand-in name may also change while the context lives, as a
// renamed computer's does).

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace bk::context {

class ThisComputer {
 public:
  using MachineGuidSource = std::function<std::optional<std::string>()>;

  struct Settings {
    // Stand-ins: the raw bytes the system would report as the host name
    // (cleaned like the system's), and the source of the machine GUID.
    std::optional<std::string> host_name;
    MachineGuidSource machine_guid;
    // Set by whoever starts the program and knows; never derived from the
    // user the process runs as (running as root is not "elevated").
    bool elevated = false;
  };

  ThisComputer() = default;
  explicit ThisComputer(Settings settings) : settings_(std::move(settings)) {}

  // The computer's name (`platform::local_computer_name` unless a stand-in).
  std::string name() const;
  // The computer's machine GUID (`platform::read_machine_guid` unless a
  // stand-in source).
  std::optional<std::string> machine_guid() const;
  bool elevated() const;

  // A new stand-in host name from now on; nullopt goes back to the system's.
  void rename(std::optional<std::string> host_name);

 private:
  mutable std::mutex mutex_;
  Settings settings_;
};

}  // namespace bk::context
