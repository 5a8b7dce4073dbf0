#include "document/ParametersFileOutput.h"

#include "document/OutputFile.h"
#include "files/ParametersFile.h"

void SaveParametersFile(const std::string& path, const ProcessingParameters& parameters, bool overwrite) {
  OutputFile output(path, overwrite);  // removes the temporary file unless it was committed
  WriteParametersFile(output.CreateTemporary(), parameters);
  output.Commit();
}
