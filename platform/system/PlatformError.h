#pragma once
// The platform's own exception class: conversion and range errors of numeric entry, failures
// of the browser launch. Shown by the standard exception display (ShowPlatformError).

#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};
