#pragma once
// Failures for want of memory or of a thread, and the switch that makes them happen on
// purpose, so that the tests can show every command surviving them.

#include <cstdint>
#include <new>

/// An allocation that could not be had, with the bytes it asked for. A std::bad_alloc, so
/// that every handler of the standard one takes it too.
class MemoryShortage : public std::bad_alloc {
 public:
  explicit MemoryShortage(uint64_t bytes) noexcept : bytes_(bytes) {}
  uint64_t Bytes() const noexcept { return bytes_; }
  const char* what() const noexcept override { return "not enough memory"; }

 private:
  uint64_t bytes_;
};

/// The text oneTBB throws (as std::runtime_error) when it cannot start a worker.
inline constexpr const char* ThreadStartFailureText = "pthread_create has failed";

namespace ResourceFaults {

/// From now on the next `count` image allocations (PixelData::Allocate) of at least `bytes`
/// in all fail as if memory ran out (every one for a negative count); 0 bytes (the default)
/// ends that.
void FailImageAllocationsFrom(uint64_t bytes, int count = -1);
/// Throws MemoryShortage(bytes) when the switch above says an allocation of `bytes` fails.
void CheckImageAllocation(uint64_t bytes);

/// While on, every thread start of the engine and of the document layer fails as the system
/// makes it fail when no room is left for another thread's stack.
void FailThreadStarts(bool on);
/// Where a std::thread starts: throws std::system_error (resource_unavailable_try_again), as
/// std::thread does, while the switch is on.
void CheckThreadStart();
/// Where the engine's arena may start workers: throws std::runtime_error with
/// ThreadStartFailureText, as oneTBB does, while the switch is on.
void CheckWorkerStart();

}  // namespace ResourceFaults
