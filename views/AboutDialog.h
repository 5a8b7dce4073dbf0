#pragma once
// The About dialog: name, version, credits and the two links.

#include <QDialog>

class QWidget;

/// Shows the About dialog modally.
void ShowAboutDialog(QWidget* owner);
