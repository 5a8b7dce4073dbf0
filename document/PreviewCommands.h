#pragma once
// The Preview and Preview Mask commands: the preview window's region filtered, or its
// protection masks computed, with the current parameters.
//
// The preview window owns the region copy and its masks; the commands reach them through the
// owning pointers, because BuildPreviewData replaces what they point to.

#include <array>
#include <memory>

#include "document/CommandHost.h"
#include "document/Document.h"

/// The protection masks of the preview region, one per image channel (the rest empty).
using PreviewMaskSet = std::array<std::unique_ptr<PixelData<unsigned short>>, 3>;

/// Filters the preview region as Apply would filter the image; nothing while no image is
/// open. Busy: shows the image preview page, rebuilds the region and its masks, then in abort
/// mode reshapes the image masks with the mask levels (when image masks are on) and runs
/// RunNoiseReduction on the region with the document's kernel, parameters, levels and border
/// mode (the region's margins reach the image's edges only where the image ends, so a mirror
/// there is the image's mirror). Then RenderPreview(true), InvalidatePreviews and
/// DisablePreviewButtons.
/// An abort is silent, a failure is reported (ReportCommandException); either way the events
/// are unassigned, the region's Mask is null, nothing is rendered, and the busy state ends.
/// A float document's region is `previewFloats` (the float planes of the same rectangle,
/// PreviewData::PreviewFloats): those are filtered, on the document's full scale, and
/// previewImage is made their rendition; without them (or for a 16-bit document) previewImage
/// itself is filtered.
void Preview(Document& document, CommandHost& host, std::unique_ptr<Image>& previewImage,
             PreviewMaskSet& previewMasks,
             std::unique_ptr<FloatImage>* previewFloats = nullptr);

/// Computes the preview region's protection masks: as Preview, but on the mask preview page,
/// without filtering, and DisableMaskPreviewButton at the end. With image masks off the
/// uniform masks are shown as built.
void PreviewMask(Document& document, CommandHost& host, PreviewMaskSet& previewMasks);
