#pragma once
// Tests against a real Secret Service: the test program runs itself again
// inside a private session bus (dbus-run-session) with a GNOME Keyring daemon
// whose login keyring is unlocked, running only the chosen tests. Those tests
// see `inside_keyring_session()` true; elsewhere they skip themselves.

#include <string>
#include <string_view>

namespace bk::test {

struct KeyringSessionRun {
  enum class Outcome { Passed, Failed, Unavailable } outcome;
  std::string output;  // everything the inner run and the daemon printed
};

// Runs the tests matching `gtest_filter` of this program inside the session.
// `Unavailable` when the bus or the daemon cannot be started here.
KeyringSessionRun run_inside_keyring_session(std::string_view gtest_filter);

bool inside_keyring_session();

}  // namespace bk::test
