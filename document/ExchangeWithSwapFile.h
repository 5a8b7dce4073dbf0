#pragma once
// Undo and Redo: the document image trades places with the image in the swap file.

#include "document/CommandHost.h"
#include "document/Document.h"

/// The action of both "Undo" and "Redo"; which one follows from the flags (nothing happens
/// while neither is available). Busy, not abortable, no progress shown:
/// the current image goes to the temporary file, the image in the swap file is read into a new
/// image, the temporary file replaces the swap file (read-only again) in one rename (the files
/// of the document's Scratch: "~zelor.tmp" and "~zelor.swp" for the first instance in a
/// folder), and only then does the
/// new image take the place of the current one. An undo lowers ModifiedCount by one, a redo
/// raises it; Undo and Redo availability trade places; the statistics cache goes and the host
/// hears ImageChanged.
/// Failures are reported as ReportCommandException does: "Cannot undo/redo: swap file
/// deleted!!!", "Cannot undo/redo: unable to set swap file attributes!!!", "Cannot undo/redo:
/// unable to replace swap file!!!" or the image exception of the write or read. A failed
/// exchange leaves the image, the flags, ModifiedCount and both scratch files as they were.
/// A float document exchanges its float planes, and its rendition is rendered again before
/// ImageChanged.
void ExchangeWithSwapFile(Document& document, CommandHost& host);
