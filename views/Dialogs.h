#pragma once
// The modal dialogs of the application, each created for one use, shown and destroyed: one
// header for the main window, which opens all of them.

#include "views/AboutDialog.h"
#include "views/IPTCPhotoInfoDialog.h"
#include "views/InformationDialog.h"
#include "views/StatisticsDialog.h"
#include "views/TIFFFileOptionsDialog.h"
