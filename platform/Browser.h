#pragma once
// Opening a document or web address in the user's default browser.

#include <string>

/// Opens `document` in the default browser (QDesktopServices, which asks the desktop through
/// xdg-open or the portal). A local file is taken relative to the current directory and opened
/// as a file:// URL. Throws PlatformError "Unable to launch the default web browser" when the
/// desktop refuses, and "Cannot find the document: " followed by the path when a local file
/// does not exist.
void LaunchBrowser(const std::string& document, bool localFile);
