#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace bk::platform {

void name_current_thread(std::string_view name) {
  std::size_t len = std::min<std::size_t>(name.size(), 15);
  while (len > 0 && len < name.size() && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80) --len;
  std::string cut(name.substr(0, len));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace bk::platform
