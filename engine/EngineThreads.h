#pragma once
// The thread count of the engine: one setting for every parallel pass (convolution, sample
// passes, histograms, statistics) and for the display renderer.

#include <oneapi/tbb/task_arena.h>

/// Sets the threads the engine's parallel passes use; 0 (the default) means all cores.
/// Negative values count as 0. Not to be called while a pass runs.
void SetEngineThreads(int threads);

/// The threads the engine's parallel passes use (at least 1).
int EngineThreads();

/// The engine's task arena, of EngineThreads() slots. One arena for every pass, kept between
/// passes, so that the workers stay attached to it instead of leaving one arena and joining
/// the next at every pass and channel. Recreated when the thread count changes; to be used
/// from the calling thread of a pass only.
tbb::task_arena& EngineArena();
