/*
 * Renders a float document's planes into its 16-bit picture, and clears what belongs to one image
 * while settings stay.
 */
#include "document/Document.h"

#include "engine/FloatRendition.h"

void Document::RenderDisplayImage() {
  if (!OpenFloats) return;
  // An existing image is rendered into again, so pointers to it stay valid.
  if (!OpenImage) OpenImage = std::make_unique<Image>();
  RenderFloatImage(*OpenFloats, OpenFloats->Scale, *OpenImage);
  OpenImage->BitsPerSample = OpenFloats->BitsPerSample;
}

void Document::ResetImageState() {
  OpenImage.reset();
  OpenFloats.reset();
  ImagePath.clear();
  Source = {};
  ImageHDU = -1;
  SavedHeaderCards.reset();
  History.clear();
  SwapHistory.clear();
  Kernel.Clear();
  Levels.Clear();
  StatisticsCache.clear();
  ModifiedCount = 0;
  UndoAvailable = false;
  RedoAvailable = false;
}
