#include "engine/compression/compression_setting.hpp"

namespace bk::compression {

CompressionSetting compression_setting(std::string_view algorithm, std::string_view level) {
  if (algorithm != "zstd") return CompressionSetting{false, 0};
  return CompressionSetting{true, level == "maximum" ? kMaximumLevel : kStandardLevel};
}

}  // namespace bk::compression
