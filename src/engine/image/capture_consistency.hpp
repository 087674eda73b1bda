#pragma once
// The consistency of a disk capture.

#include <cstdint>

#include "engine/record/enumeration.hpp"

namespace bk::image {

enum class ImageCaptureConsistency : std::uint8_t { CrashConsistent, Quiesced };

inline auto describe(record::tag<ImageCaptureConsistency>) {
  using C = ImageCaptureConsistency;
  return record::enumeration<C>({{"crash_consistent", C::CrashConsistent}, {"quiesced", C::Quiesced}});
}

}  // namespace bk::image
