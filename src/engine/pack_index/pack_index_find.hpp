#pragma once
// Searches of one durable pack-index object that never build its records: the
// text is read as a stream, blobs that are not wanted are read one at a time
// and dropped, blobs of passed-over packs and everything after the search is
// complete are skipped unread (their syntax is still checked, and only
// whitespace may follow the array).
//
// Records may list `blobs` before `pack_id`; such a record's blobs are held
// until the record ends. JSON errors come back as "json error: ..." with a
// position; broken rules as bare messages (see pack_index_rules.hpp).

#include <optional>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/record/byte_source.hpp"

namespace bk::pack_index {

// Read buffer of a local index object read as a stream.
inline constexpr std::size_t kIndexReadBuffer = 8 * 1024;

// The first location of `wanted` (a canonical identity) in a pack that is not
// in `passed_over`, or nothing when no such record lists it. Only that one blob
// is checked by the blob rules.
Result<std::optional<BlobLocation>> find_blob_in_pack_index(std::string_view text, std::string_view wanted,
                                                            const IdentitySet& passed_over);
Result<std::optional<BlobLocation>> find_blob_in_pack_index(record::ByteSource& source, std::string_view wanted,
                                                            const IdentitySet& passed_over);

// Adds to `results` the locations of the `wanted` blobs one object lists: the
// first location met wins. When `results` already holds as many entries as
// `wanted`, the object is not read at all; once it does, the rest is skipped
// unread. Locations added before a failure stay in `results`.
Status read_wanted_pack_index_records(std::string_view text, const IdentitySet& wanted, LocationMap& results);
Status read_wanted_pack_index_records(record::ByteSource& source, const IdentitySet& wanted, LocationMap& results);
// The same, ignoring the records of the packs in `passed_over`.
Status read_wanted_pack_index_records(std::string_view text, const IdentitySet& wanted, LocationMap& results,
                                      const IdentitySet& passed_over);
Status read_wanted_pack_index_records(record::ByteSource& source, const IdentitySet& wanted, LocationMap& results,
                                      const IdentitySet& passed_over);

}  // namespace bk::pack_index
