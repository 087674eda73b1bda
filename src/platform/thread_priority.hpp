#pragma once
// Background threads: a thread that does work nobody waits for (compression
// of a scheduled backup, for example) runs at a lower priority than normal
// threads, and remembers that it is a background thread so that the threads it
// starts can run at low priority too.

namespace bk::platform {

// Lowers the calling thread's scheduling priority by two steps (the lowest
// "normal" level of a thread) and marks it as a background thread. Failing to
// lower it leaves it as it was; the mark is set anyway.
void make_current_thread_background();
bool current_thread_is_background();

}  // namespace bk::platform
