#pragma once
// The pixel readout that floats over a picture (the image view's, the preview's): a small
// label at the picture's bottom-left corner that steps to the top while the pointer is near
// the bottom, so the picture's geometry stays as it is. The text is also its accessible name.

#include <QLabel>

class TReadoutLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TReadoutLabel(QWidget* picture);
  /// Shows `text` (empty: hides) for a pointer at height `pointerY` of the picture.
  void ShowText(const QString& text, int pointerY);
  /// Hides the label and forgets its text.
  void Clear();
  /// The text shown (its accessible name: the label's own text keeps fields on one line with
  /// no-break spaces), empty while hidden.
  QString Shown() const { return isVisible() ? accessibleName() : QString(); }
};
