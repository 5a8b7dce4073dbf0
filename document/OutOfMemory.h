#pragma once
// The one report of a failure for want of memory or of a thread, in the application and in
// zelor-cli alike.

#include <optional>
#include <string>

/// The text of such a failure.
inline constexpr const char* OutOfMemoryText = "Not enough memory for this operation.";

/// Inside a catch handler: when the exception being handled is a failure to get memory
/// (std::bad_alloc; a MemoryShortage also says what it asked for) or to start a thread
/// (std::system_error with resource_unavailable_try_again or not_enough_memory, as
/// std::thread throws it; oneTBB's std::runtime_error "pthread_create has failed"), its
/// message: OutOfMemoryText, and for a MemoryShortage a second line "It needed 480.0 MB."
/// (in KB, MB or GB of 1024, one decimal). nullopt for any other exception. Never throws.
std::optional<std::string> OutOfMemoryMessage();

/// OutOfMemoryMessage on one line (the second line joined with a blank), for zelor-cli.
std::optional<std::string> OutOfMemoryLine();
