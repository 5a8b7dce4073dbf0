#pragma once
// The texts that report engine results to the user: the kernel size line and the message of
// auto levels whose clips the levels check refused. Every front end shows these same words.

#include <string>

#include "engine/FilterKernel.h"

/// " Matrix size: n, n x n elements" for the kernel's side n (0 for an unbuilt kernel).
std::string MatrixSizeText(const FilterKernel& kernel);

/// The message of a BadClipping result of ComputeMaskLevels.
inline constexpr const char* BadAutoLevelsMessage = "Bad auto levels clipping values";
