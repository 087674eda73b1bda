#pragma once
// Short forms of operating-system error texts and paths for skip lists and
// failure summaries.

#include <filesystem>
#include <string>
#include <string_view>

namespace bk {

// True when a text reports that access was refused.
bool is_permission_denied_text(std::string_view text);
// The reason shown beside a skipped item: "no permission", "in use", or the
// text before its " (os error" marker without trailing full stops.
std::string short_io_reason(std::string_view text);
// `path` below `root` as "a/b/c" ("." for the root itself or an empty path);
// a path outside the root keeps all its normal components.
std::string portable_path_under(const std::filesystem::path& root, const std::filesystem::path& path);
// At most 160 characters with control characters blanked, "…" when cut,
// "unknown" for a blank text.
std::string short_failure_reason(std::string_view text);

}  // namespace bk
