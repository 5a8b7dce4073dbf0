#include "document/Document.h"

void Document::ResetImageState() {
  OpenImage.reset();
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
