// The main window under a German locale: numbers keep their decimal point.

#include <clocale>

#include "files/ParametersFile.h"
#include "platform/Application.h"
#include "tests/shell/MainFormTestSupport.h"

namespace {

class GermanLocaleTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // As at start-up: Qt has taken the user's locale, then the application is initialised.
    InitialiseApplication(*qApp);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    MainFormTest::TearDown();
  }
};

TEST_F(GermanLocaleTest, EditsReadAndShowDecimalPoints) {
  TMainForm& form = Start();
  EXPECT_EQ(form.EditOf(NumericParameter::EdgesProtectionDarkThreshold)->text(), "0.250");
  TypeAndCommit(*form.EditOf(NumericParameter::EdgesProtectionDarkThreshold), "0.125");
  EXPECT_EQ(Parameters().EdgesProtectionDarkThreshold, 0.125f);
  EXPECT_EQ(form.EditOf(NumericParameter::EdgesProtectionDarkThreshold)->text(), "0.125");
  // The comma stays refused.
  dialogs_.ExpectMessage("Invalid character(s) in floating-point number.", MessageAnswer::Ok);
  TypeAndCommit(*Form().FilterRadius_Edit, "1,5");
  EXPECT_EQ(Parameters().FilterRadius, 1.5f);
}

TEST_F(GermanLocaleTest, ParametersFileRoundTrips) {
  TMainForm& form = Start();
  form.SetUniformMask(0.45f);
  form.SaveParameters("german.ZELOR-p");
  EXPECT_EQ(ReadParametersFile("german.ZELOR-p").UniformMask, 0.45f);
}

}  // namespace
