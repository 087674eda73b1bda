#include "engine/source_change_journal/cursor.hpp"

#include "engine/hash/blake3_hash.hpp"
#include "engine/record/describe.hpp"
#include "engine/record/record.hpp"

namespace bk::source_change_journal {

auto describe(record::tag<SourceChangeJournalRecordFingerprint>) {
  using namespace bk::record;
  using F = SourceChangeJournalRecordFingerprint;
  return record<F>("SourceChangeJournalRecordFingerprint", field("usn", &F::usn),
                   field("file_reference", &F::file_reference), field("timestamp", &F::timestamp))
      .refuse_unknown_keys();
}

// The array form needs six values (`journal_identity` may be null); `last_record` may be left off.
auto describe(record::tag<SourceChangeJournalCursor>) {
  using namespace bk::record;
  using C = SourceChangeJournalCursor;
  return record<C>("SourceChangeJournalCursor", field("version", &C::version), field("platform", &C::platform),
                   field("kind", &C::kind), field("source_identity_hash", &C::source_identity_hash),
                   field("journal_identity", &C::journal_identity).omit_when_absent(),
                   field("position", &C::position),
                   field("last_record", &C::last_record).absent_in_array().omit_when_absent())
      .refuse_unknown_keys();
}

const record::RecordCodec<SourceChangeJournalRecordFingerprint>& record_codec(record::tag<SourceChangeJournalRecordFingerprint>) {
  return record::described_codec<SourceChangeJournalRecordFingerprint>();
}
const record::RecordCodec<SourceChangeJournalCursor>& record_codec(record::tag<SourceChangeJournalCursor>) {
  return record::described_codec<SourceChangeJournalCursor>();
}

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
