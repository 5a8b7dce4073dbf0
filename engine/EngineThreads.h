#pragma once
// The thread count of the engine: one setting for every parallel pass (convolution, sample
// passes, histograms, statistics) and for the display renderer. Free of TBB, so that code
// built with Qt's keywords can include it; the arena itself is in EngineArena.h.

/// Sets the threads the engine's parallel passes use; 0 (the default) means all cores.
/// Negative values count as 0. Not to be called while a pass runs.
void SetEngineThreads(int threads);

/// The threads the engine's parallel passes use (at least 1).
int EngineThreads();
