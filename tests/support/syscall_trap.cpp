#include "support/syscall_trap.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace bk::test {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
long long& first_argument(ucontext_t& c) { return c.uc_mcontext.gregs[REG_RDI]; }
long long& result(ucontext_t& c) { return c.uc_mcontext.gregs[REG_RAX]; }
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
unsigned long long& first_argument(ucontext_t& c) { return c.uc_mcontext.regs[0]; }
unsigned long long& result(ucontext_t& c) { return c.uc_mcontext.regs[0]; }
#else
#error "no syscall trap for this architecture"
#endif

// From now on the system calls `numbers` do not run; SIGSYS goes to `handler`
// instead, which may set the call's result.
bool trap_system_calls(const std::vector<unsigned>& numbers, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &sa, nullptr) != 0) return false;

  const auto n = static_cast<unsigned char>(numbers.size());
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (unsigned char i = 0; i < n; ++i)  // a match jumps to the trap after the final allow
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, numbers[i], static_cast<unsigned char>(n - i), 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

Signal* g_reached = nullptr;

void on_rename(int, siginfo_t*, void*) {
  g_reached->notify();
  for (;;) ::pause();
}

int g_flush_log = -1;
int g_folder_error = 0;

// Async-signal-safe: only readlink, fstat and write.
void on_flush(int, siginfo_t*, void* context) {
  auto& uc = *static_cast<ucontext_t*>(context);
  const auto fd = static_cast<int>(first_argument(uc));
  char link[32] = "/proc/self/fd/";
  char digits[12];
  int len = 0;
  auto v = static_cast<unsigned>(fd);
  do {
    digits[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::size_t at = std::strlen(link);
  while (len > 0) link[at++] = digits[--len];
  link[at] = '\0';

  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  char line[4200];
  const char* kind = folder ? "folder " : "file ";
  std::size_t used = std::strlen(kind);
  std::memcpy(line, kind, used);
  ssize_t n = ::readlink(link, line + used, sizeof line - used - 1);
  used += n > 0 ? static_cast<std::size_t>(n) : 0;
  line[used++] = '\n';
  (void)!::write(g_flush_log, line, used);
  result(uc) = folder && g_folder_error != 0 ? -g_folder_error : 0;
}

}  // namespace

bool stop_at_first_rename(Signal& reached) {
  g_reached = &reached;
  std::vector<unsigned> calls = {__NR_renameat, __NR_renameat2};
#ifdef __NR_rename
  calls.push_back(__NR_rename);
#endif
  return trap_system_calls(calls, on_rename);
}

bool record_flushes(int log, int folder_error) {
  g_flush_log = log;
  g_folder_error = folder_error;
  return trap_system_calls({__NR_fsync, __NR_fdatasync}, on_flush);
}

}  // namespace bk::test
