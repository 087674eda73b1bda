#pragma once
// Failures of record reading. Inside the reader they travel as exceptions (the
// first failure ends the read); the public reading functions return them as
// values.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/error/engine_error.hpp"

namespace bk::record {

struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
};

// A failure that already carries its final text and, for text input, where it
// happened. Its code is Corruption, or UnknownName for a field or variant name
// this version does not know.
struct ReadFailure {
  std::string message;
  std::optional<Position> position;
  ErrorCode code = ErrorCode::Corruption;

  // "missing field `id` at line 1 column 2"
  std::string text() const;
};

// The byte source failed: its error is passed on unchanged.
struct SourceFailure {
  EngineError error;
};

}  // namespace bk::record
