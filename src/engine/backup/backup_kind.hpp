#pragma once
// The kind of one backup run or one captured image.

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::backup {

enum class BackupKind : std::uint8_t { Full, Differential, Incremental };

inline auto describe(record::tag<BackupKind>) {
  return record::enumeration<BackupKind>({{"full", BackupKind::Full},
                                          {"differential", BackupKind::Differential},
                                          {"incremental", BackupKind::Incremental}});
}

}  // namespace bk::backup
