// Large lists of files are read one entry at a time: walking a record of a
// million inline entries, reading a file-list part of a million entries and
// reading the header of such a record keep the memory in use bounded by one
// entry and the reader's buffer, not by the list. The input is generated as it
// is read, so the only memory counted is the readers'.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/record/record.hpp"
#include "engine/snapshot/manifest_entry_io.hpp"
#include "engine/snapshot/stored_snapshot.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note_alloc(void* p) {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                  static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void note_free(void* p) {
  if (p && g_counting.load(std::memory_order_relaxed)) g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

// Kept out of line so that the compiler does not pair the replaced operators
// with malloc and free itself.
[[gnu::noinline]] void* raw_alloc(std::size_t n) { return std::malloc(n ? n : 1); }
[[gnu::noinline]] void raw_free(void* p) { std::free(p); }

}  // namespace

void* operator new(std::size_t n) {
  void* p = raw_alloc(n);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  note_free(p);
  raw_free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace bk::snapshot {
namespace {

// Counts the peak of memory allocated (and not yet freed) while it lives.
class PeakMemory {
 public:
  PeakMemory() {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
  }
  ~PeakMemory() { g_counting = false; }
  long long peak() const { return g_peak.load(); }
};

constexpr std::size_t kEntries = 1'000'000;
constexpr long long kBound = 256 * 1024;  // far below what a million entries take (hundreds of MB)

// Hands out `prefix`, `count` entries separated by commas, then `suffix`,
// building each entry only when its bytes are asked for.
class GeneratedList final : public record::ByteSource {
 public:
  GeneratedList(std::string prefix, std::size_t count, std::string suffix)
      : pending_(std::move(prefix)), count_(count), suffix_(std::move(suffix)) {}

  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    std::size_t n = 0;
    while (n < capacity) {
      if (offset_ == pending_.size()) {
        if (!next_piece()) break;
      }
      std::size_t take = std::min(capacity - n, pending_.size() - offset_);
      std::memcpy(buffer + n, pending_.data() + offset_, take);
      offset_ += take;
      n += take;
    }
    return n;
  }

 private:
  bool next_piece() {
    offset_ = 0;
    if (made_ < count_) {
      pending_.clear();
      if (made_) pending_ += ',';
      pending_ += R"({"source_root_id":"root-1","path":"folder/sub/file-)";
      pending_ += std::to_string(made_);
      pending_ += R"(.txt","file_type":"file","size":12,"mtime":1700000000,"mode":33188,"hash":")";
      pending_.append(64, 'a');
      pending_ += R"(","chunks":[{"hash":")";
      pending_.append(64, 'b');
      pending_ += R"(","len":12}]})";
      ++made_;
      return true;
    }
    if (!suffix_done_) {
      pending_ = suffix_;
      suffix_done_ = true;
      return true;
    }
    pending_.clear();
    return false;
  }

  std::string pending_;
  std::size_t offset_ = 0;
  std::size_t count_;
  std::size_t made_ = 0;
  std::string suffix_;
  bool suffix_done_ = false;
};

const std::string kRecordHead = R"({"id":"a","timestamp":"t","source_path":"p","entries":[)";
const std::string kRecordTail = R"(],"definition_id":"after"})";

TEST(StreamingMemory, WalkingAMillionInlineEntries) {
  GeneratedList source(kRecordHead, kEntries, kRecordTail);
  std::size_t seen = 0;
  std::uint64_t bytes = 0;
  PeakMemory memory;
  auto walked = walk_record_entries(source, [&](ManifestEntry&& e) -> Result<VisitStep> {
    ++seen;
    bytes += e.size;
    return VisitStep::Continue;
  });
  long long peak = memory.peak();
  ASSERT_TRUE(walked) << walked.error().text();
  EXPECT_EQ(seen, kEntries);
  EXPECT_EQ(bytes, 12 * kEntries);
  EXPECT_LT(peak, kBound);
}

TEST(StreamingMemory, ReadingAMillionEntryFileListPart) {
  GeneratedList source("[", kEntries, "]");
  std::size_t seen = 0;
  PeakMemory memory;
  record::ListReader<ManifestEntry> reader(source, 8192);
  for (;;) {
    auto next = reader.next();
    ASSERT_TRUE(next) << next.error().text();
    if (!*next) break;
    ++seen;
  }
  long long peak = memory.peak();
  EXPECT_EQ(seen, kEntries);
  EXPECT_LT(peak, kBound);
}

TEST(StreamingMemory, HeaderOfARecordWithAMillionInlineEntries) {
  GeneratedList source(kRecordHead, kEntries, kRecordTail);
  PeakMemory memory;
  auto header = parse_stored_snapshot_header(source);
  long long peak = memory.peak();
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_TRUE(header->has_inline_entries);
  EXPECT_EQ(header->record.definition_id, "after");
  EXPECT_LT(peak, kBound);
}

}  // namespace
}  // namespace bk::snapshot
