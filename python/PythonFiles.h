#pragma once
// zelor.read and zelor.write: images and their metadata through the program's own readers and
// writers.

#include <pybind11/pybind11.h>

namespace zelor_python {

/// Adds _read and _write to the module; failures raise `errorType` with our messages.
void RegisterFileFunctions(pybind11::module_& module, pybind11::object errorType);

}  // namespace zelor_python
