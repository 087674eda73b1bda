#include "engine/context/this_computer.hpp"

#include "platform/machine_identity.hpp"
#include "platform/system_info.hpp"

namespace bk::context {

std::string ThisComputer::name() const {
  std::optional<std::string> host_name;
  {
    std::lock_guard lock(mutex_);
    host_name = settings_.host_name;
  }
  if (host_name) return platform::computer_name_from_host_name(*host_name);
  return platform::local_computer_name();
}

std::optional<std::string> ThisComputer::machine_guid() const {
  MachineGuidSource source;
  {
    std::lock_guard lock(mutex_);
    source = settings_.machine_guid;
  }
  if (source) return source();
  return platform::read_machine_guid();
}

bool ThisComputer::elevated() const {
  std::lock_guard lock(mutex_);
  return settings_.elevated;
}

void ThisComputer::rename(std::optional<std::string> host_name) {
  std::lock_guard lock(mutex_);
  settings_.host_name = std::move(host_name);
}

}  // namespace bk::context
