#pragma once
// Stands in for the desktop's handler of URL schemes in widget tests: what the program asks the
// desktop to open is recorded instead of starting a browser.

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <initializer_list>
#include <vector>

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  /// Takes over the given schemes until destroyed.
  explicit UrlRecorder(std::initializer_list<const char*> schemes = {"file", "http", "https"})
      : schemes_(schemes) {
    for (const char* scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlRecorder() override {
    for (const char* scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }

  std::vector<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened.push_back(url); }

 private:
  std::vector<const char*> schemes_;
};
