#include "engine/EngineArena.h"

#include <memory>

#include "image/ResourceShortage.h"

tbb::task_arena& EngineArena() {
  // Every pass may have to start workers, which fails when no room is left for their stacks.
  ResourceFaults::CheckWorkerStart();
  // Passes run on one calling thread at a time (the GUI thread, or a command's main thread),
  // so the arena needs no lock; thread_local keeps two such threads from sharing one.
  thread_local std::unique_ptr<tbb::task_arena> arena;
  thread_local int arenaThreads = 0;
  const int threads = EngineThreads();
  if (!arena || arenaThreads != threads) {
    arena = std::make_unique<tbb::task_arena>(threads);
    arenaThreads = threads;
  }
  return *arena;
}
