#pragma once
// The engine context of a test: real parts unless the test gives stand-ins,
// with the key slot cost of the test program (`test_slot_cost`). A fixture
// owns it for the length of one test, so that nothing one test leaves in a
// context (caches, registries, background threads) reaches the next. (Header
// only: tests that use it link bk_runtime.)

#include <memory>

#include "engine/runtime/make_engine_context.hpp"
#include "support/cheap_key_derivation.hpp"

namespace bk::test {

inline runtime::EngineOptions test_engine_options() {
  runtime::EngineOptions options;
  options.new_slot_cost = test_slot_cost();
  return options;
}

// The same with the file system `files`, which the test keeps for longer than
// the context (a `FaultyFileSystem`, say).
inline runtime::EngineOptions test_engine_options(platform::FileSystem& files) {
  runtime::EngineOptions options = test_engine_options();
  options.file_system = std::shared_ptr<platform::FileSystem>(std::shared_ptr<void>(), &files);
  return options;
}

inline std::unique_ptr<context::EngineContext> make_test_context(
    runtime::EngineOptions options = test_engine_options()) {
  return runtime::make_engine_context(std::move(options));
}

}  // namespace bk::test
