#include "engine/pack/scoped_workers.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace bk::pack {
namespace {

void run_guarded(const std::function<void(std::size_t)>& work, std::size_t i) {
  try {
    work(i);
  } catch (...) {
  }
}

}  // namespace

void run_scoped_workers(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 1) {
    run_guarded(work, 0);
    return;
  }
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;
  try {
    threads.reserve(count);
    here.reserve(count);
  } catch (...) {
  }
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(run_guarded, std::cref(work), i);
    } catch (const std::system_error&) {
      here.push_back(i);
    } catch (const std::bad_alloc&) {
      here.push_back(i);
    }
  }
  for (std::size_t i : here) run_guarded(work, i);
  for (auto& t : threads) t.join();
}

}  // namespace bk::pack
