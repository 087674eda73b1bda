#pragma once
// The kind of one entry of an image-explorer folder listing (written for
// display; never read back).

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::image_explore {

enum class ListingEntryKind : std::uint8_t { File, Dir, Symlink, Other };

inline auto describe(record::tag<ListingEntryKind>) {
  using K = ListingEntryKind;
  return record::enumeration<K>({{"file", K::File}, {"dir", K::Dir}, {"symlink", K::Symlink}, {"other", K::Other}});
}

}  // namespace bk::image_explore
