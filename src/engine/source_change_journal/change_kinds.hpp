#pragma once
// The platform and the mechanism that watch a protected source for changes,
// and how a background run found the changed paths of its sources.

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::source_change_journal {

enum class SourceChangePlatform : std::uint8_t { Macos, Linux, Windows, Other };

inline auto describe(record::tag<SourceChangePlatform>) {
  using P = SourceChangePlatform;
  return record::enumeration<P>({{"macos", P::Macos}, {"linux", P::Linux}, {"windows", P::Windows}, {"other", P::Other}});
}

enum class SourceChangeTriggerKind : std::uint8_t {
  MacosFsevents,
  WindowsUsnJournal,
  LinuxInotify,
  DisabledNetworkSource,
  UnsupportedPlatform,
};

inline auto describe(record::tag<SourceChangeTriggerKind>) {
  using K = SourceChangeTriggerKind;
  return record::enumeration<K>({{"macos_fsevents", K::MacosFsevents},
                                 {"windows_usn_journal", K::WindowsUsnJournal},
                                 {"linux_inotify", K::LinuxInotify},
                                 {"disabled_network_source", K::DisabledNetworkSource},
                                 {"unsupported_platform", K::UnsupportedPlatform}});
}

enum class SourceChangeScanStatus : std::uint8_t { CursorSeeded, Hinted, FullScanFallback, Unavailable };

inline auto describe(record::tag<SourceChangeScanStatus>) {
  using S = SourceChangeScanStatus;
  return record::enumeration<S>({{"cursor_seeded", S::CursorSeeded},
                                 {"hinted", S::Hinted},
                                 {"full_scan_fallback", S::FullScanFallback},
                                 {"unavailable", S::Unavailable}});
}

}  // namespace bk::source_change_journal
