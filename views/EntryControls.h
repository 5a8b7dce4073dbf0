#pragma once
// Numbers in the dialogs' controls: the strict entry parser with its message box, and the two
// formats numbers are written back in.

class QLabel;
class QLineEdit;

/// Reads `edit`'s text as a number within [low, high]. A bad entry is reported in a warning
/// box with OK and the platform's default title (an empty caption), and NoValue is returned.
float ParseFloatEntry(const QLineEdit& edit, float low, float high);

/// Writes `value` with "%.*f" and `decimals` digits after the point.
void SetFloatText(QLineEdit& edit, float value, int decimals);
void SetFloatText(QLabel& label, float value, int decimals);

/// Writes `value` with "%d".
void SetIntegerText(QLineEdit& edit, int value);
void SetIntegerText(QLabel& label, int value);
