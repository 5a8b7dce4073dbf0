// Placeholders until the dialogs are built.
#include "views/Dialogs.h"

void ShowInformationDialog(QWidget*, const Document&, const MemoryStatus&) {}
bool ShowIPTCPhotoInfoDialog(QWidget*, IPTCPhotoInfo&) { return false; }
bool ShowTIFFFileOptionsDialog(QWidget*, Image::TIFFOptions&) { return false; }
void ShowAboutDialog(QWidget*) {}
