#pragma once
// Numeric entry in controls: the strict parser on a line edit's text, its message shown in a
// box with the platform's default title, and the two number formats written into controls.

#include <string>

#include "shell/core/NumericEntry.h"

class QLabel;
class QLineEdit;

/// The value typed into `edit` within [low, high]; after a malformed or out-of-range entry
/// the parser's message in a warning box with an empty caption and OK, then NoValue.
float ParseFloatEntry(const QLineEdit& edit, float low, float high);

/// The control's text becomes FloatText(value, decimals) ("%.*f").
void SetFloatText(QLineEdit& edit, float value, int decimals);
void SetFloatText(QLabel& label, float value, int decimals);
/// The control's text becomes IntegerText(value) ("%d").
void SetIntegerText(QLineEdit& edit, int value);
void SetIntegerText(QLabel& label, int value);
