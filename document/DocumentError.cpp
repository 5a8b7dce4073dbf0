/*
 * Composes the error's full message once, at construction, and prefixes failure texts with a file
 * name.
 */
#include "document/DocumentError.h"

// The base is initialized first, so it reads detail before the move.
DocumentError::DocumentError(const std::string& text, std::string caption, std::string detail)
    : std::runtime_error(detail.empty() ? text : text + "\n" + detail),
      text_(text),
      caption_(std::move(caption)),
      detail_(std::move(detail)) {}

std::string FailureMessage(const std::string& text, const std::string& fileName) {
  if (fileName.empty() || text.find(fileName) != std::string::npos) return text;
  return fileName + ": " + text;
}
