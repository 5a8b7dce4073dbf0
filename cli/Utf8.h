#pragma once
// Telling valid UTF-8 from other bytes in the texts files carry.

#include <cstddef>
#include <string_view>

/// The length (1 to 4) of the valid UTF-8 sequence starting at byte `at` of `s`, or 0 when
/// none starts there (overlong forms, surrogates, code points above U+10FFFF and sequences
/// cut off by the end of `s` included). `at` must be below s.size().
size_t Utf8SequenceLength(std::string_view s, size_t at);
