#pragma once
// Window pictures for people: every widget test saves the grabs of the windows it drove as
// PNG files under the build tree (build/<kind>/grabs/NAME.png), so each page can be looked at.

#include <string>

class QWidget;

/// Grabs `widget` (shown or not) and writes ZELOR_GRAB_DIR/name.png; returns the path.
std::string SaveGrab(QWidget& widget, const std::string& name);

/// The source tree's root (samples/, resources/).
std::string SourcePath(const std::string& relative);
