#pragma once
// The engine context: everything the engine keeps beside the data it works on.
// A program's `main` owns exactly one (a test, one per fixture) and hands it
// down: an open repository (`repo::Repo`) and its store view carry it, so code
// that runs on a repository reaches it through them; other code takes it as a
// parameter. Nothing of the engine is process-wide except what the operating
// system makes so (signal handling, the application data folder's lock files).
//
// It holds the parts below, each defined by the area that uses it (this header
// only names them, so that every area may include it): the file system every
// file and folder of the engine is reached through (`platform::FileSystem`; the
// operating system's, or one that injects faults in tests), the areas' mutable
// state (lock clock, lock registries, observations, the open-repository caches,
// the index scan memory, read counts, ...), what the program plugs in (storage
// providers, protection service, volume registry, claims, hooks) and the
// stand-ins tests use (clocks, computer identity, cheaper key derivation).
// `runtime::make_engine_context` builds a complete one.
//
// Shutdown (at destruction) first asks every background thread to stop and
// joins it, then lets the parts go: no thread outlives what it uses.

#include <memory>

#include "engine/context/background_threads.hpp"
#include "engine/context/this_computer.hpp"

namespace bk::platform {
class FileSystem;
}
namespace bk::guardian {
class ProtectionRoute;
}
namespace bk::crypto {
class MasterKeyStore;
struct Argon2Cost;
}  // namespace bk::crypto
namespace bk::store {
struct StoreServices;
}
namespace bk::repo {
struct RepoServices;
}
namespace bk::pack_index {
struct IndexMemory;
}
namespace bk::repo_lock {
struct LockServices;
}

namespace bk::context {

class EngineContext {
 public:
  // Every part must be present.
  struct Parts {
    std::shared_ptr<platform::FileSystem> file_system;
    std::shared_ptr<guardian::ProtectionRoute> protection_route;
    std::shared_ptr<crypto::MasterKeyStore> key_store;
    std::shared_ptr<const crypto::Argon2Cost> new_slot_cost;
    std::shared_ptr<store::StoreServices> store;
    std::shared_ptr<repo::RepoServices> repo;
    std::shared_ptr<pack_index::IndexMemory> index;
    std::shared_ptr<repo_lock::LockServices> locks;
  };

  EngineContext(ThisComputer::Settings computer, Parts parts);
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  ThisComputer& computer() { return computer_; }
  const ThisComputer& computer() const { return computer_; }
  BackgroundThreads& threads() { return threads_; }
  // The engine's one way to files and folders.
  platform::FileSystem& file_system() const { return *parts_.file_system; }

  // The route of writes into the folder the protection service guards.
  guardian::ProtectionRoute& protection_route() const { return *parts_.protection_route; }
  // Saved master keys.
  crypto::MasterKeyStore& key_store() const { return *parts_.key_store; }
  // The Argon2id cost of every new passphrase slot.
  const crypto::Argon2Cost& new_slot_cost() const { return *parts_.new_slot_cost; }

  store::StoreServices& store_services() const { return *parts_.store; }
  repo::RepoServices& repo_services() const { return *parts_.repo; }
  pack_index::IndexMemory& index_memory() const { return *parts_.index; }
  repo_lock::LockServices& lock_services() const { return *parts_.locks; }

  // Stops and joins every background thread (also done at destruction).
  void shutdown() { threads_.shutdown(); }

 private:
  ThisComputer computer_;
  Parts parts_;
  // Declared last, so destroyed first; the destructor joins its threads before any part goes.
  BackgroundThreads threads_;
};

}  // namespace bk::context
