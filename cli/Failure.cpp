/*
 * Puts the file name before an error text that lacks it.
 */
#include "cli/Failure.h"

std::string FailureMessage(const std::string& text, const std::string& fileName) {
  if (fileName.empty() || text.find(fileName) != std::string::npos) return text;
  return fileName + ": " + text;
}
