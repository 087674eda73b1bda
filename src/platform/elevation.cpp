#include "platform/elevation.hpp"

#include <atomic>

namespace bk::platform {
namespace {
std::atomic<bool> g_elevated{false};
}  // namespace

bool process_is_elevated() { return g_elevated.load(); }
void set_process_elevated(bool elevated) { g_elevated.store(elevated); }

}  // namespace bk::platform
