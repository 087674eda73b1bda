#pragma once
// The threads the engine runs beside the task that started them: the cleanup
// of lock releases that failed, the heartbeats of held lock markers and of held
// leases. Every such thread belongs to the engine context that started it,
// never to the code that asked for it, so that none is ever detached: a guard
// that cannot wait for its heartbeat to finish simply stops waiting, and the
// thread is joined later. Shutting the context down asks every thread to stop
// (through its stop token) and joins them all before anything they use goes.
//
// Threads that finished are joined when the next one starts, so the set stays
// as small as the number of threads still running.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace bk::context {

class BackgroundThreads {
 public:
  using Body = std::function<void(std::stop_token)>;

  BackgroundThreads() = default;
  ~BackgroundThreads() { shutdown(); }
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Runs `body` on a new thread. False when the system could not start one or
  // the set is shutting down (nothing runs then).
  bool start(Body body);

  // Asks every thread to stop, then waits for all of them. Later starts are
  // refused. Idempotent.
  void shutdown();

  // The threads started and not yet joined (finished or not).
  std::size_t size() const;

 private:
  struct Running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // With `mutex_` held: joins the threads whose bodies returned.
  void join_finished();

  mutable std::mutex mutex_;
  std::vector<Running> threads_;
  bool stopping_ = false;
};

}  // namespace bk::context
