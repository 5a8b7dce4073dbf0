#pragma once
// The text of the calling thread's last system error, for the unexpected-exception report.

#include <string>

/// strerror of the current errno ("Success" when there is none).
std::string LastSystemErrorText();
