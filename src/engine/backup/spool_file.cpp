#include "engine/backup/spool_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <zstd.h>

#include "engine/hash/blake3_hash.hpp"
#include "platform/file_system.hpp"
#include "platform/random.hpp"

namespace bk::backup {
namespace {

constexpr int kLevel = 1;
constexpr std::size_t kCompressedOut = 32 * 1024;
constexpr std::size_t kLineReaderBuffer = 8 * 1024;

std::string zstd_text(std::size_t code) { return ZSTD_getErrorName(code); }

}  // namespace

struct SpoolFile::State {
  platform::FileSystem* files = nullptr;
  std::filesystem::path path;
  platform::File file;
  std::uint64_t written = 0;
  bool reading = false;
  std::size_t max_line_len = kMaxSpoolLineLen;

  // Writing side: the compressor and its output buffer.
  ZSTD_CCtx* cctx = nullptr;
  std::vector<char> out;

  // Reading side: compressed input, decompressed bytes, and the line being gathered.
  ZSTD_DCtx* dctx = nullptr;
  std::vector<char> in;
  ZSTD_inBuffer in_buf{nullptr, 0, 0};
  std::vector<char> plain;
  std::size_t plain_pos = 0;
  std::size_t plain_len = 0;
  bool file_done = false;
  bool frame_open = false;  // a frame was started and has not ended yet
  std::string line;

  ~State() {
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
    file.close();
    if (!path.empty()) (void)files->remove_file(path);
  }

  // Compresses `input` (or, with `end`, finishes the stream) and writes what
  // the compressor gives out.
  Status compress(std::string_view input, ZSTD_EndDirective mode) {
    ZSTD_inBuffer src{input.data(), input.size(), 0};
    for (;;) {
      ZSTD_outBuffer dst{out.data(), out.size(), 0};
      std::size_t left = ZSTD_compressStream2(cctx, &dst, &src, mode);
      if (ZSTD_isError(left)) return fail(IoError::custom(IoKind::Other, zstd_text(left)));
      BK_TRY_VOID(file.write_all({reinterpret_cast<const std::uint8_t*>(out.data()), dst.pos}));
      bool done = mode == ZSTD_e_end ? left == 0 : src.pos == src.size;
      if (done) return {};
    }
  }

  Status switch_to_reading() {
    if (auto finished = compress({}, ZSTD_e_end); !finished)
      return fail(finished.error().with_context(
          fmt::format("could not finish a temporary file: {}", finished.error().to_string())));
    ZSTD_freeCCtx(cctx);
    cctx = nullptr;
    out = {};
    BK_TRY_VOID(file.rewind());
    dctx = ZSTD_createDCtx();
    if (!dctx) return fail_other("could not read a temporary file: the decompressor could not be created");
    in.resize(ZSTD_DStreamInSize());
    plain.resize(kLineReaderBuffer);
    reading = true;
    return {};
  }

  // Adds [begin, end) to the line being gathered, refusing a line past the
  // limit before its memory is taken.
  Status append_to_line(const char* begin, const char* end) {
    auto n = static_cast<std::size_t>(end - begin);
    if (n > max_line_len - line.size())
      return fail(IoError::custom(IoKind::InvalidData,
                                  fmt::format("a temporary file holds a line longer than {} bytes", max_line_len)));
    if (line.size() + n > line.capacity())
      line.reserve(std::min(std::max(line.size() + n, 2 * line.capacity()), max_line_len));
    line.append(begin, end);
    return {};
  }

  // Refills `plain` with decompressed bytes; false at the end of the stream.
  Result<bool> refill() {
    plain_pos = plain_len = 0;
    while (plain_len == 0) {
      if (in_buf.pos == in_buf.size) {
        if (file_done) {
          if (frame_open)
            return fail(IoError::custom(IoKind::UnexpectedEof, "a temporary file ended in the middle of its data"));
          return false;
        }
        std::size_t n = BK_TRY(file.read({reinterpret_cast<std::uint8_t*>(in.data()), in.size()}));
        if (n == 0) {
          file_done = true;
          continue;
        }
        in_buf = {in.data(), n, 0};
      }
      ZSTD_outBuffer dst{plain.data(), plain.size(), 0};
      std::size_t hint = ZSTD_decompressStream(dctx, &dst, &in_buf);
      if (ZSTD_isError(hint)) return fail(IoError::custom(IoKind::InvalidData, zstd_text(hint)));
      frame_open = hint != 0;
      plain_len = dst.pos;
    }
    return true;
  }
};

SpoolFile::SpoolFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpoolFile::SpoolFile(SpoolFile&&) noexcept = default;
SpoolFile& SpoolFile::operator=(SpoolFile&&) noexcept = default;
SpoolFile::~SpoolFile() = default;

Result<SpoolFile> SpoolFile::create(platform::FileSystem& files, const std::filesystem::path& folder,
                                    std::size_t max_line_len, const platform::RandomSource& random) {
  BK_TRY_VOID(files.create_folders(folder));
  std::array<std::uint8_t, 12> name{};
  if (auto drawn = random.fill(name); !drawn)
    return fail_other(fmt::format("could not name a temporary file: {}", drawn.error().to_string()));
  auto state = std::make_unique<State>();
  state->files = &files;
  std::filesystem::path path = folder / (to_hex(name) + ".spool");
  state->file = BK_TRY(files.open_file(
      path, {platform::FileAccess::ReadWrite, platform::FileDisposition::CreateNew, platform::Permissions::OwnerOnly}));
  state->path = std::move(path);
  state->max_line_len = max_line_len;
  state->cctx = ZSTD_createCCtx();
  if (!state->cctx) return fail_other("could not start a temporary file: the compressor could not be created");
  std::size_t set = ZSTD_CCtx_setParameter(state->cctx, ZSTD_c_compressionLevel, kLevel);
  if (ZSTD_isError(set)) return fail_other(fmt::format("could not start a temporary file: {}", zstd_text(set)));
  state->out.resize(kCompressedOut);
  return SpoolFile(std::move(state));
}

std::uint64_t SpoolFile::records_written() const { return state_->written; }
const std::filesystem::path& SpoolFile::path() const { return state_->path; }

Status SpoolFile::write_line(std::string_view line) {
  if (state_->reading) return fail_other("a temporary list was written after it was read");
  BK_TRY_VOID(state_->compress(line, ZSTD_e_continue));
  ++state_->written;
  return {};
}

Result<std::optional<std::string_view>> SpoolFile::next_line() {
  State& s = *state_;
  if (!s.reading) BK_TRY_VOID(s.switch_to_reading());
  s.line.clear();
  for (;;) {
    if (s.plain_pos == s.plain_len) {
      bool more = BK_TRY(s.refill());
      if (!more) {
        if (s.line.empty()) return std::optional<std::string_view>();
        return std::optional<std::string_view>(s.line);  // a last line without a line feed
      }
    }
    const char* begin = s.plain.data() + s.plain_pos;
    const char* end = s.plain.data() + s.plain_len;
    const char* nl = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (nl) {
      BK_TRY_VOID(s.append_to_line(begin, nl));
      s.plain_pos += static_cast<std::size_t>(nl - begin) + 1;
      return std::optional<std::string_view>(s.line);
    }
    BK_TRY_VOID(s.append_to_line(begin, end));
    s.plain_pos = s.plain_len;
  }
}

}  // namespace bk::backup
