#pragma once
// Names of the program's own threads, as debuggers and process listings show
// them. This system keeps at most 15 bytes of a thread's name: longer names are
// cut (at a UTF-8 character boundary). A name that cannot be set is ignored.

#include <string_view>

namespace bk::platform {

void name_current_thread(std::string_view name);

}  // namespace bk::platform
