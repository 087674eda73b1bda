#pragma once
// The compression of one repository or image set while it is written, formed
// from the `compression` block of the repository's configuration: algorithm
// "zstd" with level "maximum" is zstd level 19, "zstd" with any other level
// text is level 3, "none" (or anything else) is no compression.

#include <cstdint>
#include <string_view>

namespace bk::compression {

inline constexpr std::int32_t kStandardLevel = 3;
inline constexpr std::int32_t kMaximumLevel = 19;

struct CompressionSetting {
  bool enabled = false;
  std::int32_t level = 0;
  bool operator==(const CompressionSetting&) const = default;
};

CompressionSetting compression_setting(std::string_view algorithm, std::string_view level);

}  // namespace bk::compression
