#include "engine/image_pack_store/image_pack_index.hpp"

#include <fmt/format.h>

namespace bk::image_pack_store {

Status check_image_pack_index(const ImagePackIndex& index) {
  if (index.version != kImagePackIndexVersion)
    return fail_other(fmt::format("unsupported image pack index version {}", index.version));
  if (index.entries.empty()) return fail_other("image pack index has no entries");
  return {};
}

}  // namespace bk::image_pack_store
