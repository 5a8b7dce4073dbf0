#pragma once
// The Apply command: the whole image through the noise-reduction run, with the image before it
// kept in the swap file for Undo.

#include "document/CommandHost.h"
#include "document/Document.h"

/// Filters the document image with the document's kernel, parameters and mask levels; does
/// nothing while no image is open. The scratch files are the document's (Scratch: "~zelor.swp"
/// and "~zelor.tmp" for the first instance in a folder). Busy throughout, abortable once the
/// swap file is written:
/// 1. when Undo or Redo is available, the swap file is set aside as the temporary file (missing:
///    "Cannot apply: swap file deleted!!!"; not renamed: "Cannot apply: unable to rename
///    swap file!!!");
/// 2. the image is written to the swap file (progress "Writing swap file"), made read-only;
/// 3. RunNoiseReduction runs in abort mode, with the document's border mode;
/// 4. on success the temporary file is deleted, ModifiedCount rises by one, Undo becomes available
///    and Redo not, the statistics cache goes, the host hears ImageChanged, and the status
///    line reads "Processed %d samples in ..h..m..s" (the time of the filter step alone).
/// On an abort (silent) or a failure (reported as ReportCommandException does) the image is
/// read back from the complete swap file, so it equals the image before Apply sample for
/// sample, and the scratch files and the undo state are as before. When that read fails too,
/// the swap file is kept as the only copy of the image before Apply: the user is told where it
/// is, Undo becomes available to bring it back, and the document counts as modified.
/// An instance without scratch files (ScratchFiles::Usable false: no lock could be taken)
/// writes no swap file and touches no file: it filters a copy of the image (progress
/// "Copying image"), which takes the image's place only on success, and Undo stays
/// unavailable; without memory for the copy it refuses with "Cannot apply: not enough memory
/// for a copy of the image." and the image unchanged.
/// A float document's planes are what is filtered (the float run on their full scale) and
/// kept in the swap file (as floats); its rendition is rendered again before ImageChanged,
/// and after an image read back.
void Apply(Document& document, CommandHost& host);
