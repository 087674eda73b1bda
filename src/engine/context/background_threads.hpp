#pragma once
// The threads the engine runs beside the task that started them: the cleanup
// of lock releases that failed, the heartbeats of held lock markers and of held
// leases. Every such thread belongs to the engine context that started it, so
// that none is ever detached: whoever asked for it may wait a while for it to
// finish and join it (`join_within`); when it takes longer, it is left to the
// context. Shutting the context down asks every thread to stop (through its
// stop token) and joins them all before anything they use goes.
//
// Threads that finished and were not joined yet are joined when the next one
// starts, so the set stays as small as the number of threads still running.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace bk::context {

class BackgroundThreads {
 public:
  using Body = std::function<void(std::stop_token)>;
  using Handle = std::uint64_t;

  BackgroundThreads() = default;
  ~BackgroundThreads() { shutdown(); }
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Runs `body` on a new thread. Nothing when the system could not start one
  // or the set is shutting down (nothing runs then).
  std::optional<Handle> start(Body body);

  // Waits up to `limit` for the thread to finish and joins it: true once it
  // finished, false when it still runs (the context joins it later).
  bool join_within(Handle handle, std::chrono::milliseconds limit);

  // Asks every thread to stop, then waits for all of them. Later starts are
  // refused. Idempotent.
  void shutdown();

  // The threads started and not yet joined (finished or not).
  std::size_t size() const;

 private:
  struct Running {
    Handle handle = 0;
    std::jthread thread;
    bool finished = false;  // guarded by `mutex_`
  };

  // With `mutex_` held: takes out the threads whose bodies returned.
  std::vector<std::jthread> take_finished();
  void mark_finished(Handle handle);

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Running> threads_;
  Handle next_ = 0;
  bool stopping_ = false;
};

}  // namespace bk::context
