#pragma once
// Running the real tools of the interoperability tests through the shell.

#include <cstdio>
#include <optional>
#include <string>

/// `text` in single quotes for the shell, its own single quotes escaped.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += "'\\''";
    else out += ch;
  }
  return out + "'";
}

/// The standard output of a shell command (standard error discarded), or none when it fails.
inline std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return output;
}
