#include "engine/context/engine_context.hpp"

#include <cstdio>
#include <cstdlib>

namespace bk::context {

EngineContext::EngineContext(Parts parts)
    : computer_(std::move(parts.computer)),
      file_system_(parts.file_system),
      protection_route_(std::move(parts.protection_route)),
      key_store_(std::move(parts.key_store)),
      new_slot_cost_(std::move(parts.new_slot_cost)),
      store_(std::move(parts.store)),
      repo_(std::move(parts.repo)),
      index_(std::move(parts.index)),
      locks_(std::move(parts.locks)) {
  if (!protection_route_ || !key_store_ || !new_slot_cost_ || !store_ || !repo_ || !index_ || !locks_) {
    std::fputs("[brightkeeper] an engine context was built without all of its parts\n", stderr);
    std::abort();
  }
}

EngineContext::~EngineContext() { shutdown(); }

}  // namespace bk::context
