#pragma once
// How a protected root is treated: where it lives, what a run does when it is
// missing, how its restored paths are prefixed, and how it is read.

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::backup_source_set {

enum class BackupSourcePlatformKind : std::uint8_t { Home, FixedDrive, ExternalDrive, NetworkMount, Removable, CustomFolder };

inline auto describe(record::tag<BackupSourcePlatformKind>) {
  using K = BackupSourcePlatformKind;
  return record::enumeration<K>({{"home", K::Home},
                                 {"fixed_drive", K::FixedDrive},
                                 {"external_drive", K::ExternalDrive},
                                 {"network_mount", K::NetworkMount},
                                 {"removable", K::Removable},
                                 {"custom_folder", K::CustomFolder}});
}

enum class BackupSourceMissingPolicy : std::uint8_t { SkipRoot, Warn, FailRun };

inline auto describe(record::tag<BackupSourceMissingPolicy>) {
  using P = BackupSourceMissingPolicy;
  return record::enumeration<P>({{"skip_root", P::SkipRoot}, {"warn", P::Warn}, {"fail_run", P::FailRun}});
}

enum class BackupSourceRestorePrefixPolicy : std::uint8_t { SourceLabel, SourceId, None };

inline auto describe(record::tag<BackupSourceRestorePrefixPolicy>) {
  using P = BackupSourceRestorePrefixPolicy;
  return record::enumeration<P>({{"source_label", P::SourceLabel}, {"source_id", P::SourceId}, {"none", P::None}});
}

// How the user wants a source read.
enum class BackupSourceConsistencyPreference : std::uint8_t { Auto, Live, ApfsSnapshot };

inline auto describe(record::tag<BackupSourceConsistencyPreference>) {
  using P = BackupSourceConsistencyPreference;
  return record::enumeration<P>({{"auto", P::Auto}, {"live", P::Live}, {"apfs_snapshot", P::ApfsSnapshot}});
}

// How a source was actually read (there is no "auto").
enum class BackupSourceConsistency : std::uint8_t { Live, ApfsSnapshot };

inline auto describe(record::tag<BackupSourceConsistency>) {
  using C = BackupSourceConsistency;
  return record::enumeration<C>({{"live", C::Live}, {"apfs_snapshot", C::ApfsSnapshot}});
}

}  // namespace bk::backup_source_set
