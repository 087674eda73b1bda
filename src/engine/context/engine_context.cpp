#include "engine/context/engine_context.hpp"

#include <cstdio>
#include <cstdlib>

namespace bk::context {

EngineContext::EngineContext(ThisComputer::Settings computer, Parts parts)
    : computer_(std::move(computer)), parts_(std::move(parts)) {
  if (!parts_.file_system || !parts_.protection_route || !parts_.key_store || !parts_.new_slot_cost || !parts_.store ||
      !parts_.repo || !parts_.index || !parts_.locks) {
    std::fputs("[brightkeeper] an engine context was built without all of its parts\n", stderr);
    std::abort();
  }
}

EngineContext::~EngineContext() { shutdown(); }

}  // namespace bk::context
