#include "support/keyring_session.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace bk::test {
namespace {

constexpr const char* kInsideVariable = "BK_TEST_INSIDE_KEYRING_SESSION";
constexpr int kUnavailable = 77;

// $0: this program, $1: the test filter. The daemon is started in the
// foreground (so it is this script's child and ends with it), with its login
// keyring (the default collection) created and unlocked in the private data
// folder of the run.
constexpr const char* kScript = R"(
printf 'keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$BK_KEYRING_LOG" 2>&1 &
daemon=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $daemon 2>/dev/null; then
    kill $daemon 2>/dev/null
    exit 77
  fi
  sleep 0.05
done
BK_TEST_INSIDE_KEYRING_SESSION=1 "$0" --gtest_filter="$1"
rc=$?
kill $daemon 2>/dev/null
wait $daemon 2>/dev/null
exit $rc
)";

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

bool inside_keyring_session() { return std::getenv(kInsideVariable) != nullptr; }

KeyringSessionRun run_inside_keyring_session(std::string_view gtest_filter) {
  for (const char* program : {"dbus-run-session", "gnome-keyring-daemon", "dbus-send"})
    if (!on_path(program))
      return {KeyringSessionRun::Outcome::Unavailable, std::string(program) + " is not installed"};

  TempDir dir;
  std::filesystem::path output = dir / "output.txt";
  std::filesystem::path daemon_log = dir / "daemon.txt";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter(gtest_filter);

  pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(output.c_str(), "w", stdout);
    if (!out || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) ::_exit(kUnavailable);
    ::setenv("BK_KEYRING_LOG", daemon_log.c_str(), 1);
    // The daemon keeps its keyrings and sockets in the run's own folder, never
    // in the user's.
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directory(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", kScript, self.c_str(), filter.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(kUnavailable);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return {KeyringSessionRun::Outcome::Unavailable, "could not start dbus-run-session"};

  std::string text = read_file(output);
  if (std::filesystem::exists(daemon_log)) text += "\n[keyring daemon]\n" + read_file(daemon_log);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {KeyringSessionRun::Outcome::Passed, text};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailable)
    return {KeyringSessionRun::Outcome::Unavailable, "the keyring daemon did not start: " + text};
  return {KeyringSessionRun::Outcome::Failed, text};
}

}  // namespace bk::test
