#pragma once
// Saving a parameters file as both front ends do: the new file appears complete or not at all.

#include <string>

#include "engine/ProcessingParameters.h"

/// Writes `parameters` as the parameters file `path` under a temporary name in the same
/// folder (OutputFile) and renames it into place once all 324 bytes reached the disk, so a
/// full disk or a size limit leaves an existing file as it was and no empty or partial file
/// behind. An existing file is replaced only with `overwrite`.
/// Throws DocumentError (OutputFile's texts) when the folder takes no new file or the target
/// cannot be replaced, and ParametersFileError "Error writing parameters file" when the data
/// did not all reach the disk; the temporary file is removed on every failure.
void SaveParametersFile(const std::string& path, const ProcessingParameters& parameters, bool overwrite);
