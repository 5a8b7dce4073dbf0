#pragma once
// Texts from files shown on a terminal: the control characters a file may hold would move
// the cursor, clear the screen or retitle the window, so they are shown as escapes instead.

#include <string>
#include <string_view>

/// `bytes` with every control character other than tab, carriage return and line feed
/// written as a visible escape: C0 controls and DEL as "\x1b" (two lower-case hex digits), C1
/// controls in UTF-8 (U+0080 ... U+009F) as "\u009b", and bytes 0x80 ... 0x9F that belong to
/// no valid UTF-8 sequence (which some terminals take as C1 controls) as "\x9b". Everything
/// else, backslashes included, passes unchanged.
std::string TerminalText(std::string_view bytes);
