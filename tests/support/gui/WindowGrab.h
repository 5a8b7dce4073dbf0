#pragma once
// Window pictures for people: every widget test saves the grabs of the windows it drove as
// PNG files under the build tree (build/<kind>/grabs/NAME.png), so each page can be looked at.

#include <string>
#include <vector>

class QWidget;

/// Grabs `widget` (shown or not) and writes ZELOR_GRAB_DIR/name.png; returns the path.
std::string SaveGrab(QWidget& widget, const std::string& name);

/// Grabs `window` with the open pop-up windows (menus and their submenus, in the order they
/// overlap) painted where they are on the screen, and writes ZELOR_GRAB_DIR/name.png.
std::string SaveGrabWithPopups(QWidget& window, const std::vector<QWidget*>& popups,
                               const std::string& name);

/// After the pop-ups of a grab were hidden: their pending events processed, so that nothing of
/// them (a submenu's delayed opening) reaches the next test's modal dialogs.
void ClosePopups();

/// The source tree's root (samples/, resources/).
std::string SourcePath(const std::string& relative);
