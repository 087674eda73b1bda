#pragma once
// The image frame encoding workers of an image capture: each takes the next
// block, encodes it into an image object frame (which compresses it) and hands
// block and frame to the capture's collector. An encoder that fails
// unexpectedly does not end the worker: that block reaches the collector
// without a frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/compression/compression_setting.hpp"
#include "engine/compression/work_queue.hpp"

namespace bk::compression {

template <class Identity>
struct ImageBlockWork {
  Identity identity;  // the block's identity fields, owned by the capture
  std::vector<std::uint8_t> bytes;
  CompressionSetting setting;
};

template <class Identity>
struct EncodedImageBlock {
  Identity identity;
  std::vector<std::uint8_t> bytes;
  std::optional<std::vector<std::uint8_t>> frame;  // nothing when the encoder failed
};

using FrameEncoder = std::function<std::vector<std::uint8_t>(const CompressionSetting&, std::span<const std::uint8_t>)>;

// Runs until the block queue is closed and drained, or the collector is gone
// (`collect` answers false).
template <class Identity>
void run_image_frame_worker(WorkQueue<ImageBlockWork<Identity>>& blocks,
                            const std::function<bool(EncodedImageBlock<Identity>)>& collect,
                            const FrameEncoder& encode) {
  while (std::optional<ImageBlockWork<Identity>> block = blocks.pop()) {
    std::optional<std::vector<std::uint8_t>> frame;
    try {
      frame = encode(block->setting, block->bytes);
    } catch (...) {
      frame.reset();
    }
    if (!collect(EncodedImageBlock<Identity>{std::move(block->identity), std::move(block->bytes), std::move(frame)}))
      return;
  }
}

}  // namespace bk::compression
