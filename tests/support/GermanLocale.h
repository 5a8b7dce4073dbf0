#pragma once
// Runs a test under a German locale, as the application runs once Qt has set the user's
// locale at start-up: "," is the decimal point of printf, scanf and strtod there, so a
// number path that depends on the locale reads "0.25" as 0 or writes "0,250".

#include <clocale>
#include <string>

class GermanLocale {
 public:
  /// Sets LC_ALL to de_DE.UTF-8 when the system has it.
  GermanLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && std::string(std::localeconv()->decimal_point) == ",";
    if (!active_) std::setlocale(LC_ALL, saved_.c_str());
  }
  /// Restores the locale the test started with.
  ~GermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  /// False when the locale is missing; the test then skips with MissingMessage.
  bool Active() const { return active_; }

  static constexpr const char* MissingMessage =
      "the de_DE.UTF-8 locale is missing (scripts/setup.sh generates it)";

 private:
  std::string saved_;
  bool active_ = false;
};

/// Declares a GermanLocale named `name` and skips the test when it is missing.
#define ZELOR_UNDER_GERMAN_LOCALE(name) \
  GermanLocale name;                    \
  if (!name.Active()) GTEST_SKIP() << GermanLocale::MissingMessage
