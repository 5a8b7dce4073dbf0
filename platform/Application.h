#pragma once
// Application-wide set-up of the platform layer: names and icon, the Qt dialog services,
// the C numeric locale.

class QApplication;
class QIcon;

/// Sets the application name "zelor", the desktop file name "zelor" and the window icon, and
/// installs the Qt dialog services unless services are installed already (tests install
/// scripted ones first).
void InitialiseApplication(QApplication& application);

/// The application icon (drawn by us, from resources/).
QIcon ApplicationIcon();

/// Lets the platform process pending events (repaints, clicks, keys) and returns.
void ProcessPendingEvents();
