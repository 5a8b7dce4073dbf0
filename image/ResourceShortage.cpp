/*
 * Process-wide atomic switches, set through the Fail functions, decide whether the Check functions
 * return quietly or throw the exception a real shortage would raise.
 */
#include "image/ResourceShortage.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {
std::atomic<uint64_t> failAllocationsFrom{0};
std::atomic<int> failuresLeft{0};  // negative: no end
std::atomic<bool> failThreadStarts{false};
}  // namespace

namespace ResourceFaults {

void FailImageAllocationsFrom(uint64_t bytes, int count) {
  failuresLeft = count;
  failAllocationsFrom = bytes;
}

void CheckImageAllocation(uint64_t bytes) {
  const uint64_t from = failAllocationsFrom.load(std::memory_order_relaxed);
  // After FailImageAllocationsFrom(100, 2), a request for 99 bytes passes uncounted, those for 100
  // and 250 throw, and later ones pass because the count is 0.
  if (from == 0 || bytes < from || failuresLeft.load() == 0) return;
  if (failuresLeft.load() > 0) failuresLeft.fetch_sub(1);
  throw MemoryShortage(bytes);
}

void FailThreadStarts(bool on) { failThreadStarts = on; }

void CheckThreadStart() {
  if (failThreadStarts.load(std::memory_order_relaxed))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "thread creation failed");
}

// Reads the same switch as CheckThreadStart, so one call fails both kinds of start.
void CheckWorkerStart() {
  if (failThreadStarts.load(std::memory_order_relaxed))
    throw std::runtime_error(std::string(ThreadStartFailureText) +
                             ": Resource temporarily unavailable");
}

}  // namespace ResourceFaults
