/*
 * Answers the program's dialogs from three first-in, first-out queues: message boxes, file dialogs
 * and choice dialogs. The Expect calls append an entry and return the object, so that they can be
 * chained. Each service call records its request, then takes the front entry of its queue, or
 * reports a test failure and returns a fallback if that queue is empty. The queues are
 * independent, so the order between dialogs of different kinds is not checked.
 */
#include "tests/support/gui/ScriptedDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs() { previous_ = SetDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() {
  // ADD_FAILURE does not return, so each leftover is reported and the previous services are still
  // put back below.
  for (const ExpectedMessage& left : messages_)
    ADD_FAILURE() << "expected message box never shown: \"" << left.Text << "\"";
  for (size_t i = 0; i < files_.size(); ++i) ADD_FAILURE() << "expected file dialog never shown";
  for (size_t i = 0; i < choices_.size(); ++i)
    ADD_FAILURE() << "expected choice dialog never shown";
  SetDialogs(previous_);
}

ScriptedDialogs& ScriptedDialogs::ExpectMessage(std::string text, MessageAnswer answer,
                                                std::function<void()> during) {
  messages_.push_back({std::move(text), answer, std::move(during)});
  return *this;
}

ScriptedDialogs& ScriptedDialogs::ExpectFileDialog(std::optional<std::string> path,
                                                   int filterIndex) {
  files_.push_back({std::move(path), filterIndex});
  return *this;
}

MessageAnswer ScriptedDialogs::ShowMessage(const MessageRequest& request) {
  Messages.push_back(request);
  const MessageAnswer fallback =
      request.Buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
  if (messages_.empty()) {
    ADD_FAILURE() << "unexpected message box \"" << request.Text << "\" titled \""
                  << request.Caption << "\"";
    return fallback;
  }
  // Taken off the queue before `During` runs, so that a box opened from within it meets the next
  // expectation.
  ExpectedMessage expected = std::move(messages_.front());
  messages_.pop_front();
  // A wrong text fails the test but still uses up the expectation and gets its answer.
  EXPECT_EQ(request.Text, expected.Text) << "titled \"" << request.Caption << "\"";
  if (RealModalBoxes) RunModalBox(request, expected.During);
  else if (expected.During) expected.During();
  return expected.Answer;
}

void ScriptedDialogs::RunModalBox(const MessageRequest& request,
                                  const std::function<void()>& during) {
  // The box has an OK button whatever the request asks for; its result is dropped, as ShowMessage
  // returns the scripted answer.
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(request.Caption),
                  QString::fromStdString(request.Text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName("MessageBox");
  // Answered from inside the box's own loop, after the events of its showing.
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, &box, [&box, &during] {
    if (during) during();
    box.done(QMessageBox::Ok);
  });
  answer.start(0);
  box.exec();
}

std::optional<FileDialogResult> ScriptedDialogs::ChooseFile(const FileDialogRequest& request) {
  FileDialogs.push_back(request);
  if (files_.empty()) {
    ADD_FAILURE() << "unexpected file dialog \"" << request.Title << "\"";
    return std::nullopt;
  }
  ExpectedFile expected = std::move(files_.front());
  files_.pop_front();
  // A scripted cancel returns the same as an unexpected dialog, but without a failure.
  if (!expected.Path) return std::nullopt;
  return FileDialogResult{*expected.Path, expected.FilterIndex};
}

ScriptedDialogs& ScriptedDialogs::ExpectChoice(std::optional<int> chosen) {
  choices_.push_back(chosen);
  return *this;
}

std::optional<int> ScriptedDialogs::ChooseOption(const ChoiceRequest& request) {
  Choices.push_back(request);
  if (choices_.empty()) {
    ADD_FAILURE() << "unexpected choice dialog \"" << request.Title << "\"";
    return std::nullopt;
  }
  const std::optional<int> chosen = choices_.front();
  choices_.pop_front();
  return chosen;
}
