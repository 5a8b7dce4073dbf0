#pragma once
// The program's named cursors, drawn by us as 32 × 32 bitmaps with masks.

#include <QCursor>

enum class NamedCursor { SelectPreview, ZoomIn, ZoomOut };

/// The cursor; the same object for every call.
const QCursor& LoadNamedCursor(NamedCursor cursor);
