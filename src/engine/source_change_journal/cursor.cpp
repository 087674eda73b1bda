#include "engine/source_change_journal/cursor.hpp"

#include "engine/hash/blake3_hash.hpp"
#include "engine/record/record.hpp"

namespace bk::source_change_journal {

Status check_cursor_for_saving(const SourceChangeJournalCursor& cursor) {
  if (cursor.version != kCursorVersion || !is_lower_hex_digest(cursor.source_identity_hash))
    return fail_other("source change cursor has unsupported or unsafe metadata");
  return {};
}

Result<std::string> encode_cursor_file(const SourceChangeJournalCursor& cursor) {
  BK_TRY_VOID(check_cursor_for_saving(cursor));
  return record::to_json_pretty(cursor);
}

Result<SourceChangeJournalCursor> parse_cursor_file(std::string_view bytes) {
  return record::from_json<SourceChangeJournalCursor>(bytes);
}

}  // namespace bk::source_change_journal
