/*
 * Turns a command-line value into a choice of HDU and resolves it against the summaries of a
 * file's HDUs. Parsing sets either the number or the name, and the search then applies that choice
 * together with the test for image data. The label and description functions word the same
 * summaries for display.
 */
#include "files/FITSHDUChoice.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Folded(const std::string& text) {
  // For empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  std::string folded = text.substr(0, text.find_last_not_of(' ') + 1);
  for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

bool FITSHDUChoice::Selects(int index, const std::string& extName) const {
  // A number takes precedence: ExtName is not consulted once Number is 0 or more.
  if (Number >= 0) return index == Number;
  return !ExtName.empty() && Folded(extName) == Folded(ExtName);
}

std::string FITSHDUChoice::Text() const {
  return Number >= 0 ? "HDU " + std::to_string(Number) : "EXTNAME " + ExtName;
}

FITSHDUChoice ParseFITSHDUChoice(const std::string& value) {
  FITSHDUChoice choice;
  // At most six digits keeps std::stoi within int; "1234567" or "-1" becomes an EXTNAME instead.
  const bool number = !value.empty() && value.size() <= 6 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) choice.Number = std::stoi(value);
  else choice.ExtName = value;
  return choice;
}

bool HoldsImageData(const FITSHDUSummary& hdu) {
  return hdu.Type != "TABLE" && hdu.Type != "BINTABLE" && hdu.Axes.size() >= 2 &&
         std::all_of(hdu.Axes.begin(), hdu.Axes.end(), [](long long n) { return n > 0; });
}

std::vector<FITSHDUSummary> ImageHDUs(const std::vector<FITSHDUSummary>& hdus) {
  std::vector<FITSHDUSummary> images;
  std::copy_if(hdus.begin(), hdus.end(), std::back_inserter(images), HoldsImageData);
  return images;
}

const FITSHDUSummary* FindChosenHDU(const std::vector<FITSHDUSummary>& hdus, const FITSHDUChoice& choice,
                                    std::string& fault) {
  for (const FITSHDUSummary& hdu : hdus) {
    // The default passes over HDUs without an image, but an explicit choice ends at its first
    // match, so a table named SCI hides a later image of that name.
    if (choice.Default() ? !HoldsImageData(hdu) : !choice.Selects(hdu.Index, hdu.ExtName)) continue;
    if (HoldsImageData(hdu)) return &hdu;
    fault = "HDU " + std::to_string(hdu.Index) + " (" + hdu.Type + ") holds no image";
    return nullptr;
  }
  if (choice.Default()) fault = "the file holds no image";
  else if (choice.Number >= 0) fault = "the file has no HDU " + std::to_string(choice.Number);
  else fault = "no HDU has EXTNAME " + choice.ExtName;
  return nullptr;
}

std::string HDULabel(const FITSHDUSummary& hdu) {
  const std::string name = hdu.ExtName.substr(0, hdu.ExtName.find_last_not_of(' ') + 1);
  return name.empty() ? "HDU " + std::to_string(hdu.Index) : name;
}

std::string HDUDescription(const FITSHDUSummary& hdu) {
  std::string text = "HDU " + std::to_string(hdu.Index);
  const std::string name = HDULabel(hdu);
  if (name != text) text += " (" + name + ")";
  text += ":";
  for (size_t i = 0; i < hdu.Axes.size(); ++i) text += (i == 0 ? " " : " x ") + std::to_string(hdu.Axes[i]);
  return text + ", BITPIX " + std::to_string(hdu.BitPix);
}
