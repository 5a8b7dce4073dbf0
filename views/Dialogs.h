#pragma once
// The modal dialogs of the application, each created for one use, shown and destroyed.

#include "document/Document.h"
#include "platform/system/MemoryStatus.h"

class QWidget;

/// The information dialog: file and image figures of `document` ("n/a" without an image)
/// and the memory figures.
void ShowInformationDialog(QWidget* owner, const Document& document, const MemoryStatus& memory);

/// The IPTC photo info dialog on `info`; true when it closed with OK (info then holds the
/// edited items), false on Cancel (info unchanged).
bool ShowIPTCPhotoInfoDialog(QWidget* owner, IPTCPhotoInfo& info);

/// The TIFF options dialog on `options`; true on OK (options edited), false on Cancel
/// (options unchanged).
bool ShowTIFFFileOptionsDialog(QWidget* owner, Image::TIFFOptions& options);

/// The About dialog.
void ShowAboutDialog(QWidget* owner);
