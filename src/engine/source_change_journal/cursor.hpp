#pragma once
// The saved position in the change journal of one protected source, so that
// the next run reads only what changed since. Saved on its own pretty-printed,
// or as the value of a field of other saved state. Both records refuse keys
// they do not know.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/source_change_journal/change_kinds.hpp"

namespace bk::source_change_journal {

// The last journal record a run saw, to prove later that the journal still holds it.
struct SourceChangeJournalRecordFingerprint {
  std::uint64_t usn = 0;
  std::uint64_t file_reference = 0;
  std::int64_t timestamp = 0;
  bool operator==(const SourceChangeJournalRecordFingerprint&) const = default;
};

const record::RecordCodec<SourceChangeJournalRecordFingerprint>& record_codec(
    record::tag<SourceChangeJournalRecordFingerprint>);

// Cursors are saved with this version.
inline constexpr std::uint32_t kCursorVersion = 1;

struct SourceChangeJournalCursor {
  std::uint32_t version = kCursorVersion;
  SourceChangePlatform platform = SourceChangePlatform::Other;
  SourceChangeTriggerKind kind = SourceChangeTriggerKind::UnsupportedPlatform;
  std::string source_identity_hash;             // 64 lowercase hexadecimal digits
  std::optional<std::uint64_t> journal_identity;  // the journal instance the position refers to
  std::uint64_t position = 0;                   // where the next run reads on
  std::optional<SourceChangeJournalRecordFingerprint> last_record;
  bool operator==(const SourceChangeJournalCursor&) const = default;
};

const record::RecordCodec<SourceChangeJournalCursor>& record_codec(record::tag<SourceChangeJournalCursor>);

// A cursor is saved only with the current version and a canonical source
// identity ("source change cursor has unsupported or unsafe metadata").
Status check_cursor_for_saving(const SourceChangeJournalCursor& cursor);

// The cursor's own file: pretty-printed, two-space indentation.
Result<std::string> encode_cursor_file(const SourceChangeJournalCursor& cursor);
Result<SourceChangeJournalCursor> parse_cursor_file(std::string_view bytes);

}  // namespace bk::source_change_journal
