#pragma once
// The backup name an existing file is moved to while a save replaces it.

#include <string>

/// `path` with its extension replaced by ".~" and the old extension (m.tif gives m.~tif),
/// with one more tilde after the dot for as long as a file of that name exists (m.~~tif,
/// m.~~~tif, ...). A name without an extension gets ".~" appended. Only the last path
/// component's extension counts.
std::string BackupFileName(const std::string& path);
