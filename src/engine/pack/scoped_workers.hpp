#pragma once
// Short-lived worker threads that belong to one call: `run_scoped_workers`
// runs `work(i)` for every i below `count`, one thread each, and returns once
// all of them have ended. A thread that the system cannot start does not end
// the process: its share of the work runs on the calling thread instead.
// `work` must not throw; an exception that escapes it is swallowed, so the
// caller sees whatever result slot the work left unset.

#include <cstddef>
#include <functional>

namespace bk::pack {

void run_scoped_workers(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace bk::pack
