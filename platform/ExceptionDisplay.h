#pragma once
// The platform's standard display of its own exceptions: an error box with the exception's
// message, titled with the application title.

#include <exception>

/// Shows `error`'s what() in a message box with the error icon and OK.
void ShowPlatformError(const std::exception& error);
