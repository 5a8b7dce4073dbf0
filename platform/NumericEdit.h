#pragma once
// Numeric entry in controls: the strict parser on a line edit's text, its message shown in a
// box with the platform's default title, and the two number formats written into controls.

#include <functional>
#include <optional>
#include <string>

#include "platform/system/Dialogs.h"
#include "shell/core/NumericEntry.h"

class QLabel;
class QLineEdit;
class QObject;

/// The value typed into `edit` within [low, high]; after a malformed or out-of-range entry
/// the parser's message in a warning box with an empty caption and OK, then NoValue.
float ParseFloatEntry(const QLineEdit& edit, float low, float high);

/// The parser's verdict on the text of `edit` within [low, high], with nothing shown.
FloatEntry ReadFloatEntry(const QLineEdit& edit, float low, float high);

/// The message of a refused entry, shown once the event that ended the entry has returned.
/// An edit is left inside another control's event handling: a menu bar's mnemonic opening its
/// menu, a click giving another control the focus, a window losing its activation. A modal box
/// opened there runs its own event loop while that control is halfway through its handler,
/// which then goes on with state the box changed under it. So the box waits for the event
/// loop, closes any open menu (the entry it came from is refused), shows the parser's message
/// and then runs what restores the edit. Posted to `owner`: when the window is gone by then,
/// nothing is shown.
class RefusedEntryMessage {
 public:
  explicit RefusedEntryMessage(QObject& owner) : owner_(owner) {}
  RefusedEntryMessage(const RefusedEntryMessage&) = delete;
  RefusedEntryMessage& operator=(const RefusedEntryMessage&) = delete;

  /// Queues `message`; `restore` runs after the box has been answered. One at a time: a
  /// message already waiting or up keeps its place and this one is dropped.
  void Post(std::string message, std::function<void()> restore);
  /// The same for another report of a commit (its own caption and icon), `after` run once
  /// it has been answered.
  void Post(MessageRequest request, std::function<void()> after);
  /// True from Post until the box has been answered and the edit restored: the window's
  /// commands wait for it, and no entry is committed meanwhile.
  bool Pending() const { return waiting_.has_value() || showing_; }
  /// A waiting message shown now, for a window that must settle it before it closes (from its
  /// own OK button, whose handler is safe for a box).
  void ShowNow();
  /// A waiting message dropped, with its restoring: the window is cancelled and its entries
  /// with it.
  void Drop() { waiting_.reset(); }

 private:
  struct Waiting {
    MessageRequest Request;
    std::function<void()> Restore;
  };
  QObject& owner_;
  std::optional<Waiting> waiting_;
  bool showing_ = false;
};

/// The control's text becomes FloatText(value, decimals) ("%.*f").
void SetFloatText(QLineEdit& edit, float value, int decimals);
void SetFloatText(QLabel& label, float value, int decimals);
/// The control's text becomes IntegerText(value) ("%d").
void SetIntegerText(QLineEdit& edit, int value);
void SetIntegerText(QLabel& label, int value);
