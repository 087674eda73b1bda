#pragma once
// Record files: reading a small state file into a record through the bounded
// reader, and writing records durably in the pretty form.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/files/bounded_file.hpp"
#include "engine/files/durable_replace.hpp"
#include "engine/util/byte_text.hpp"
#include "engine/record/record.hpp"

namespace bk::files {

// Reads the file at `path` (at most `cap` bytes, refusals named by `label`) as
// one `T`; white space may follow the record, nothing else. A record that does
// not read is the `Json` error with the reader's message.
template <class T>
Result<T> read_json_file(const std::filesystem::path& path, std::string_view label, std::uint64_t cap,
                         platform::FileSystem& files) {
  auto bytes = BK_TRY(read_regular_file_bounded(path, label, cap, files));
  return record::from_json<T>(util::as_text(bytes));
}

// Writes `value` in the pretty form (two-space indent, no line end after it)
// as the whole file at `path`, with `replace_file_durably`.
template <class T>
Result<platform::Replaced> write_settings_json(const std::filesystem::path& path, const T& value,
                                               platform::FileSystem& files) {
  std::string text = record::to_json_pretty(value);
  return replace_file_durably(path, util::as_bytes(text), files);
}

// Writes `value` in the pretty form to "{folder}/{name}" through the temporary
// file "{folder}/{name}.tmp" (`replace_file_through_temporary`).
template <class T>
Result<platform::Replaced> write_json_file_durably(context::EngineContext& context, const std::filesystem::path& folder,
                                                   std::string_view name, const T& value) {
  std::string text = record::to_json_pretty(value);
  std::string temp_name = std::string(name) + ".tmp";
  return replace_file_through_temporary(context, folder / temp_name, folder / std::string(name), util::as_bytes(text));
}

// The result receipt of a job: "latest.json" in `folder`.
template <class T>
Result<platform::Replaced> write_latest_receipt(context::EngineContext& context, const std::filesystem::path& folder,
                                                const T& value) {
  return write_json_file_durably(context, folder, "latest.json", value);
}

}  // namespace bk::files
