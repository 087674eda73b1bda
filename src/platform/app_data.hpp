#pragma once
// The application data folder, where the desktop program keeps its settings
// and small state files, and the app-data transaction: the one way any code
// changes a file there. A transaction holds one process-wide mutex and an
// exclusive lock on each named lock file beside the state files for as long as
// a read-modify-write of those files takes.
//
// Calling order: take the transaction with the lock names of all files about
// to change; read; change; write durably; drop the transaction. Readers that
// only read take no lock. A thread that holds a transaction must not ask for
// another before dropping it (it would wait for itself for ever).

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "platform/unique_fd.hpp"

namespace bk::platform {

// BRIGHTKEEPER_APP_DATA_DIR (without surrounding Unicode white space, used as
// it is) when it is set, valid UTF-8 and not blank; otherwise the roaming
// folder / "brightkeeper" / "BrightKeeper" / "data". Nothing is created. Fails
// with "no app data dir" when the user's folders cannot be found.
Result<std::filesystem::path> app_data_dir();
// app_data_dir() / "settings.json".
Result<std::filesystem::path> app_settings_path();

// Proof that an app-data transaction is held; dropping it ends the transaction
// (the process-wide mutex is released, then each lock file is closed, which
// releases its lock).
class AppDataTransaction {
 public:
  AppDataTransaction(AppDataTransaction&&) noexcept = default;
  AppDataTransaction& operator=(AppDataTransaction&&) noexcept;
  ~AppDataTransaction();

  // The lock files in the order they were locked.
  const std::vector<platform::UniqueFd>& lock_files() const { return locks_; }

 private:
  friend Result<AppDataTransaction> lock_app_data_files(std::vector<std::string> names);
  AppDataTransaction(std::unique_lock<std::mutex> guard, std::vector<platform::UniqueFd> locks)
      : guard_(std::move(guard)), locks_(std::move(locks)) {}
  void release();

  std::unique_lock<std::mutex> guard_;
  std::vector<platform::UniqueFd> locks_;
};

// Begins a transaction over the named lock files of the application data
// folder and waits (without a time limit) until every lock is held. Each name
// must be one ordinary file name, conventionally the guarded file's name plus
// ".lock". The names are locked once each, in ascending byte order, after the
// process-wide mutex, so that transactions sharing lock files cannot deadlock.
// The folder is created when missing (new folders private to the user); lock
// files are created when missing and never written or deleted.
Result<AppDataTransaction> lock_app_data_files(std::vector<std::string> names);

}  // namespace bk::platform
