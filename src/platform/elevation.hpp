#pragma once
// Whether this process runs with elevated (administrator) rights. Here that is a
// setting of the process, made explicitly by whoever knows; it is never derived
// from the user the process runs as (running as root is not "elevated").

namespace bk::platform {

bool process_is_elevated();
void set_process_elevated(bool elevated);

}  // namespace bk::platform
