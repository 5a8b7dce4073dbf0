/*
 * Keeps the thread setting in one atomic, where 0 is resolved to TBB's default concurrency at each
 * read.
 */
#include "engine/EngineThreads.h"

#include <oneapi/tbb/info.h>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> engineThreads{0};
}  // namespace

void SetEngineThreads(int threads) { engineThreads = std::max(threads, 0); }

int EngineThreads() {
  const int t = engineThreads.load();
  return t > 0 ? t : tbb::info::default_concurrency();
}
