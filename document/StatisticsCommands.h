#pragma once
// The "Image Statistics..." and "Preview Statistics..." commands.

#include "document/CommandHost.h"
#include "document/Document.h"

/// Shows the statistics of every channel of the document image (of a float document: of its
/// float planes, on their full scale, missing samples left out); nothing while no image is
/// open. The records are computed (busy, in abort mode, progress through the host) only when
/// the document's statistics cache is empty, and kept there until the image changes.
/// An abort or another image exception empties the cache and is shown in a warning box with
/// the exception's ErrorText and ErrorCaption ("Process aborted", "Exception"); no dialog then.
void ShowImageStatistics(Document& document, CommandHost& host);

/// Shows the statistics of every channel of `previewImage` (the whole preview region copy,
/// margins included), computed afresh: busy, without abort mode. Nothing while no image is
/// open or without a preview image. A failure is reported as ReportCommandException does.
/// For a float document with `previewFloats` (the float planes of the same region) those are
/// measured, as the image statistics of a float document measure its planes.
void ShowPreviewStatistics(Document& document, CommandHost& host, Image* previewImage,
                           FloatImage* previewFloats = nullptr);
