#pragma once
// The task arena every parallel pass of the engine and the display renderer runs in.

#include <oneapi/tbb/task_arena.h>

#include "engine/EngineThreads.h"

/// The engine's task arena, of EngineThreads() slots. One arena for every pass, kept between
/// passes, so that the workers stay attached to it instead of leaving one arena and joining
/// the next at every pass and channel. Recreated when the thread count changes; one per
/// calling thread (a pass runs on the thread that called it). Like every pass in it, throws
/// std::runtime_error when oneTBB cannot start a worker (no room left for its stack).
tbb::task_arena& EngineArena();
