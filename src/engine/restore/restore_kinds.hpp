#pragma once
// The enumerations restore records share: where a restore writes, what it
// does with files that exist, how much of a folder path it re-creates, what it
// decided for each item, how the target differed, and how a placeholder file
// was restored.

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::restore {

enum class RestoreTargetKind : std::uint8_t { OriginalLocation, NewLocation };

inline auto describe(record::tag<RestoreTargetKind>) {
  using K = RestoreTargetKind;
  return record::enumeration<K>({{"original_location", K::OriginalLocation}, {"new_location", K::NewLocation}});
}

enum class RestoreReplacementPolicy : std::uint8_t { OverwriteAll, OnlyChanged, SkipExisting, KeepBoth };

inline auto describe(record::tag<RestoreReplacementPolicy>) {
  using P = RestoreReplacementPolicy;
  return record::enumeration<P>({{"overwrite_all", P::OverwriteAll},
                                 {"only_changed", P::OnlyChanged},
                                 {"skip_existing", P::SkipExisting},
                                 {"keep_both", P::KeepBoth}});
}

enum class RestoreParentFolderMode : std::uint8_t { FullHierarchy, SelectedItemOnly };

inline auto describe(record::tag<RestoreParentFolderMode>) {
  using M = RestoreParentFolderMode;
  return record::enumeration<M>({{"full_hierarchy", M::FullHierarchy}, {"selected_item_only", M::SelectedItemOnly}});
}

// In this order; the ordinal is the item's outcome number.
enum class RestoreItemAction : std::uint8_t {
  CreateFile,
  OverwriteExisting,
  ExistingLikelyUnchanged,
  SkipExisting,
  SkipUnchanged,
  CreateDirectory,
  CreateLink,
  SkipSymlink,
  SkipUnsupportedName,
  MissingObject,
  UnsafePath,
};

inline auto describe(record::tag<RestoreItemAction>) {
  using A = RestoreItemAction;
  return record::enumeration<A>({{"create_file", A::CreateFile},
                                 {"overwrite_existing", A::OverwriteExisting},
                                 {"existing_likely_unchanged", A::ExistingLikelyUnchanged},
                                 {"skip_existing", A::SkipExisting},
                                 {"skip_unchanged", A::SkipUnchanged},
                                 {"create_directory", A::CreateDirectory},
                                 {"create_link", A::CreateLink},
                                 {"skip_symlink", A::SkipSymlink},
                                 {"skip_unsupported_name", A::SkipUnsupportedName},
                                 {"missing_object", A::MissingObject},
                                 {"unsafe_path", A::UnsafePath}});
}

enum class RestoreDiffStatus : std::uint8_t {
  NotCompared,
  TargetMissing,
  MatchesSnapshot,
  SizeChanged,
  ModifiedTimeChanged,
  SizeAndModifiedTimeChanged,
};

inline auto describe(record::tag<RestoreDiffStatus>) {
  using S = RestoreDiffStatus;
  return record::enumeration<S>({{"not_compared", S::NotCompared},
                                 {"target_missing", S::TargetMissing},
                                 {"matches_snapshot", S::MatchesSnapshot},
                                 {"size_changed", S::SizeChanged},
                                 {"modified_time_changed", S::ModifiedTimeChanged},
                                 {"size_and_modified_time_changed", S::SizeAndModifiedTimeChanged}});
}

enum class RestorePlaceholderSemantics : std::uint8_t { ProviderMarker, MaterializedOriginal };

inline auto describe(record::tag<RestorePlaceholderSemantics>) {
  using S = RestorePlaceholderSemantics;
  return record::enumeration<S>(
      {{"provider_marker", S::ProviderMarker}, {"materialized_original", S::MaterializedOriginal}});
}

}  // namespace bk::restore
