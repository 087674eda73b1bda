#include "engine/store/transient_errors.hpp"

namespace bk::store {

bool is_transient_network_error(const EngineError& error) {
  if (error.is(ErrorCode::Transient)) return true;
  auto code = error.os_error();
  return code && is_transient_os_code(*code);
}

}  // namespace bk::store
