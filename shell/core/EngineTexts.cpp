/*
 * Formats a kernel's side and squared side: 5 gives "5, 25".
 */
#include "shell/core/EngineTexts.h"

std::string MatrixSizeText(const FilterKernel& kernel) {
  return " Matrix size: " + std::to_string(kernel.Size) + ", " + std::to_string(kernel.Size * kernel.Size) +
         " elements";
}
