/*
 * Checks that LastSystemErrorText describes the current errno and leaves its value alone, for
 * success, common errors and an unknown number.
 */
#include "platform/system/SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

struct ErrorCase {
  int error;
  const char* text;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << "errno " << c.error; }

class SystemErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SystemErrorTextTest, DescribesTheLastErrorAndKeepsIt) {
  // Set directly before the call, since library calls in between may change errno.
  errno = GetParam().error;
  EXPECT_EQ(LastSystemErrorText(), GetParam().text);
  EXPECT_EQ(errno, GetParam().error);
}

// The texts are glibc's untranslated messages; 123456 is no defined error and shows the fallback,
// which includes the number.
INSTANTIATE_TEST_SUITE_P(Errors, SystemErrorTextTest,
                         ::testing::Values(ErrorCase{0, "Success"},
                                           ErrorCase{ENOENT, "No such file or directory"},
                                           ErrorCase{EACCES, "Permission denied"},
                                           ErrorCase{ENOSPC, "No space left on device"},
                                           ErrorCase{123456, "Unknown error 123456"}));

}  // namespace
