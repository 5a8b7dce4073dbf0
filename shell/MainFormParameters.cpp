// The main window's parameters: setters, edits and track bars, resets, the parameters file.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <exception>

#include "document/CommandReport.h"
#include "document/DocumentError.h"
#include "document/ParametersFileOutput.h"
#include "document/UnexpectedException.h"
#include "files/ParametersFile.h"
#include "platform/NumericEdit.h"
#include "platform/system/Dialogs.h"
#include "shell/core/EngineTexts.h"
#include "shell/MainForm.h"
#include "shell/core/TrackBarMapping.h"
#include "shell/core/Version.h"
#include "ui_MainForm.h"
#include "views/PreviewWindow.h"

namespace {

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is the
// name: "a/b.tif" gives "b.tif", "b.tif" stays as it is.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A file directly under the root, "/b.tif", gives an empty folder, just as a bare name does.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the last extension goes: "a.b.tif" gives "a.b". A dot in first place starts the name
// instead of an extension, so ".tif" stays whole.
std::string StemOf(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The pattern's extension is repeated, without its dot, as DefaultExtension in both file dialogs
// below; the three must agree.
constexpr const char* ParametersFilter = "ZELOR Parameters (*.ZELOR-p)|*.ZELOR-p";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Setters

void TMainForm::SetNumeric(NumericParameter parameter, float value) {
  // Held to the end of the setter: moving the track bar emits its change signal, and
  // TrackBarChanged returns while updateLock_ is not 0. Otherwise the value would be read back
  // from the slider's whole-number position and could be stored rounded.
  Lock lock(updateLock_);
  // Field is a pointer to member, so this one setter serves every numeric parameter. The value is
  // stored unchecked; CommitEdit has its range checked before calling.
  document_.Parameters.*InfoOf(parameter).Field = value;
  ShowNumeric(parameter);
  // The stored value comes first, because the derived data is computed from document_.Parameters:
  // the kernel from radius and order, the mask levels from the two clips. The size text follows
  // the kernel it describes.
  switch (parameter) {
    case NumericParameter::FilterRadius:
    case NumericParameter::FilterOrder:
      RebuildKernel();
      ShowKernelSize();
      break;
    case NumericParameter::ShadowsClip:
    case NumericParameter::HighlightsClip: ComputeMaskLevels(); break;
    default: break;
  }
  MarkPreviewStale(InfoOf(parameter).Page);
}

void TMainForm::ShowNumeric(NumericParameter parameter) {
  Lock lock(updateLock_);  // the track bar's change event is ignored
  const NumericParameterInfo& info = InfoOf(parameter);
  const NumericControls& c = controls_[static_cast<int>(parameter)];
  const float value = ValueOf(parameter, document_.Parameters);
  SetFloatText(*c.Edit, value, ShownDecimals(parameter, value));
  c.TrackBar->setValue(ValueToTrackBar(value, info.Range));
}

// The flag is stored before UpdateControlStates and the mask levels run, so both find the new
// value. The box is touched only when it differs, as when the call did not come from a click on
// it.
void TMainForm::SetFlag(bool ProcessingParameters::*field, QCheckBox* box, bool value,
                        ParameterPage page) {
  Lock lock(updateLock_);
  document_.Parameters.*field = value;
  UpdateControlStates();
  if (box->isChecked() != value) box->setChecked(value);
  // Switching the masks on brings the levels up to date; switching them off leaves
  // document_.Levels alone.
  if (field == &ProcessingParameters::EnableImageMasks && value) ComputeMaskLevels();
  MarkPreviewStale(page);
}

// Without an image or a preview window nothing can be stale. A change on the Masks page enables
// the buttons through EnablePreviewButtons, one on any other page only the image preview button.
// ParametersChanged comes last in both cases.
void TMainForm::MarkPreviewStale(ParameterPage page) {
  if (!document_.HasImage() || preview_ == nullptr) return;
  if (page == ParameterPage::Masks) preview_->EnablePreviewButtons();
  else preview_->EnableImagePreviewButton();
  preview_->ParametersChanged();
}

void TMainForm::SetFilterRadius(float value) { SetNumeric(NumericParameter::FilterRadius, value); }
void TMainForm::SetFilterOrder(float value) { SetNumeric(NumericParameter::FilterOrder, value); }
void TMainForm::SetEdgesProtectionDarkThreshold(float value) {
  SetNumeric(NumericParameter::EdgesProtectionDarkThreshold, value);
}
void TMainForm::SetEdgesProtectionDarkAmount(float value) {
  SetNumeric(NumericParameter::EdgesProtectionDarkAmount, value);
}
void TMainForm::SetEdgesProtectionBrightThreshold(float value) {
  SetNumeric(NumericParameter::EdgesProtectionBrightThreshold, value);
}
void TMainForm::SetEdgesProtectionBrightAmount(float value) {
  SetNumeric(NumericParameter::EdgesProtectionBrightAmount, value);
}
void TMainForm::SetUniformMask(float value) { SetNumeric(NumericParameter::UniformMask, value); }
void TMainForm::SetShadowsClip(float value) { SetNumeric(NumericParameter::ShadowsClip, value); }
void TMainForm::SetHighlightsClip(float value) {
  SetNumeric(NumericParameter::HighlightsClip, value);
}
void TMainForm::SetMidtonesBalance(float value) {
  SetNumeric(NumericParameter::MidtonesBalance, value);
}

void TMainForm::SetEnableEdgesProtectionDark(bool value) {
  SetFlag(&ProcessingParameters::EnableEdgesProtectionDark, ui_->EnableEdgesProtectionDark_CheckBox,
          value, ParameterPage::EdgesProtection);
}
void TMainForm::SetEnableEdgesProtectionBright(bool value) {
  SetFlag(&ProcessingParameters::EnableEdgesProtectionBright,
          ui_->EnableEdgesProtectionBright_CheckBox, value, ParameterPage::EdgesProtection);
}
void TMainForm::SetEnableImageMasks(bool value) {
  SetFlag(&ProcessingParameters::EnableImageMasks, ui_->EnableImageMasks_CheckBox, value,
          ParameterPage::Masks);
}

void TMainForm::SetIterations(int value) {
  Lock lock(updateLock_);
  document_.Parameters.Iterations = value;
  // The list starts at one iteration: value 1 is index 0, value 3 is index 2.
  ui_->Iterations_ComboBox->setCurrentIndex(value - 1);
  MarkPreviewStale(ParameterPage::Filter);
}

// ---------------------------------------------------------------------------------------------
// Edits and track bars

namespace {

bool IsThreshold(NumericParameter parameter) {
  return parameter == NumericParameter::EdgesProtectionDarkThreshold ||
         parameter == NumericParameter::EdgesProtectionBrightThreshold;
}

// The decimals that show a threshold below the 16-bit floor (a float document's): those of
// the lowest float threshold.
constexpr int FineThresholdDecimals = 6;

}  // namespace

float TMainForm::EntryLow(NumericParameter parameter) const {
  // A float document's samples are not 16-bit steps: its thresholds may go below 0.001.
  if (IsThreshold(parameter) && document_.IsFloat()) return ParameterRanges::FloatThresholdLow;
  return InfoOf(parameter).Range.Low;
}

void TMainForm::KeepThresholdsInRange() {
  // Thresholds a float document took below the 16-bit floor would not be accepted for a
  // 16-bit image: they rise to the floor, which the edits then show.
  if (!document_.HasImage() || document_.IsFloat()) return;
  for (const NumericParameter parameter :
       {NumericParameter::EdgesProtectionDarkThreshold, NumericParameter::EdgesProtectionBrightThreshold}) {
    const float low = InfoOf(parameter).Range.Low;
    if (ValueOf(parameter, document_.Parameters) < low) SetNumeric(parameter, low);
  }
}

int TMainForm::ShownDecimals(NumericParameter parameter, float value) const {
  const ParameterRange& range = InfoOf(parameter).Range;
  if (IsThreshold(parameter) && value > 0 && value < range.Low) return FineThresholdDecimals;
  return range.Decimals;
}

void TMainForm::CommitEdit(NumericParameter parameter) {
  // A box shown by the commit (bad mask levels) takes the focus from the edit, which finishes
  // the editing once more: that second round must not parse the same text again. Neither may
  // any edit while a refused entry waits for its message or shows it.
  if (committingEdit_ || refusedEntry_.Pending()) return;
  committingEdit_ = true;
  pendingEdit_ = nullptr;
  const NumericParameterInfo& info = InfoOf(parameter);
  const NumericControls& c = controls_[static_cast<int>(parameter)];
  const FloatEntry entry = ReadFloatEntry(*c.Edit, EntryLow(parameter), info.Range.High);
  if (!entry.HasValue()) {
    // The message once the event that left the edit has returned, then the value in force.
    QLineEdit* edit = c.Edit;
    refusedEntry_.Post(entry.Message, [this, parameter, edit] {
      const float value = ValueOf(parameter, document_.Parameters);
      SetFloatText(*edit, value, ShownDecimals(parameter, value));
    });
  } else if (entry.Value != ValueOf(parameter, document_.Parameters)) {
    SetNumeric(parameter, entry.Value);
  } else {
    const float value = ValueOf(parameter, document_.Parameters);
    SetFloatText(*c.Edit, value, ShownDecimals(parameter, value));
  }
  committingEdit_ = false;
}

bool TMainForm::EntriesAccepted() {
  // The shortcut of a command leaves the focus in the edit: what was typed there counts for
  // the command, and a refused entry stops it (its message follows once the shortcut's event
  // has returned). Text the user has not touched is the value in force, rounded for display.
  if (pendingEdit_ != nullptr && pendingEdit_->isModified()) {
    for (int i = 0; i < NumericParameterCount; ++i)
      if (controls_[i].Edit == pendingEdit_) CommitEdit(static_cast<NumericParameter>(i));
  }
  if (ui_->AutoStrength_Edit->hasFocus()) CommitAutoStrength();
  return !refusedEntry_.Pending();
}

void TMainForm::TrackBarChanged(NumericParameter parameter) {
  // A nonzero lock means that the program moved the slider, not the user.
  if (updateLock_ != 0) return;
  const float value = TrackBarToValue(TrackBarOf(parameter)->value(), InfoOf(parameter).Range);
  // A position that maps to the stored value is ignored, which spares rebuilding the kernel or the
  // mask levels.
  if (value != ValueOf(parameter, document_.Parameters)) SetNumeric(parameter, value);
}

// ---------------------------------------------------------------------------------------------
// Derived state

void TMainForm::RebuildKernel() {
  // Must run after a change of any of these three parameters and before ShowKernelSize, which
  // reads the finished kernel.
  const ProcessingParameters& p = document_.Parameters;
  document_.Kernel.Build(p.FilterRadius, p.FilterOrder, p.KernelCutoff);
}

void TMainForm::ShowKernelSize() {
  ui_->FilterMaskDimensions_StaticText->setText(
      QString::fromStdString(MatrixSizeText(document_.Kernel)));
}

ProgressEvent TMainForm::ProgressReceiver() {
  // The lambda captures the bare window pointer, so the receiver must not be used after the window
  // is gone.
  return [this](ProgressMonitor& monitor) { return ReportProgress(monitor); };
}

void TMainForm::ComputeMaskLevels() {
  if (!document_.HasImage()) return;
  // A float document's levels come from its planes, on their full scale.
  const MaskLevelsResult result =
      document_.IsFloat()
          ? ::ComputeMaskLevels(*document_.OpenFloats, document_.OpenFloats->Scale,
                                document_.Parameters, document_.Levels, ProgressReceiver())
          : ::ComputeMaskLevels(*document_.OpenImage, document_.Parameters, document_.Levels,
                                ProgressReceiver());
  if (result == MaskLevelsResult::BadClipping) {
    if (committingEdit_) {
      // A typed clip, committed inside the event that left its edit (a menu's mnemonic): the
      // report waits for that event to return, and the commands wait for the report.
      refusedEntry_.Post(MessageRequest{BadAutoLevelsMessage, ApplicationTitle(),
                                        MessageIcon::Information, MessageButtons::Ok},
                         [this] { SetShadowsClip(0.0f); });
      return;
    }
    ShowMessage(BadAutoLevelsMessage, ApplicationTitle(), MessageIcon::Information,
                MessageButtons::Ok);
    SetShadowsClip(0.0f);  // computes the levels again
  }
}

void TMainForm::RefreshParameterControls() {
  RebuildKernel();
  if (document_.HasImage()) {
    if (document_.IsFloat()) {
      ComputeLevelsHistograms(*document_.OpenFloats, document_.OpenFloats->Scale, document_.Levels,
                              ProgressReceiver());
    } else {
      SampleValueCounts own;
      ComputeLevelsHistograms(*document_.OpenImage, document_.Levels, ProgressReceiver(),
                              ValueCountsOf(document_, own));
    }
    ComputeMaskLevels();
  }
  ShowNumeric(NumericParameter::FilterOrder);
  ShowNumeric(NumericParameter::FilterRadius);
  ShowKernelSize();
  for (NumericParameter parameter :
       {NumericParameter::EdgesProtectionDarkThreshold, NumericParameter::EdgesProtectionDarkAmount,
        NumericParameter::EdgesProtectionBrightThreshold,
        NumericParameter::EdgesProtectionBrightAmount, NumericParameter::UniformMask,
        NumericParameter::ShadowsClip, NumericParameter::HighlightsClip,
        NumericParameter::MidtonesBalance})
    ShowNumeric(parameter);
}

ParameterPage TMainForm::ActivePage() const {
  // The cast relies on the tabs standing in the order of the ParameterPage values.
  return static_cast<ParameterPage>(ui_->PageControl->currentIndex());
}

void TMainForm::RestoreDefaultParameters(ParameterPage page) {
  ::RestoreDefaultParameters(*this, document_.DefaultParameters, page);
}

// ---------------------------------------------------------------------------------------------
// Reset commands

void TMainForm::Reset_ButtonClick() {
  // In reduced mode the button resets just the page in view, otherwise all pages.
  RestoreDefaultParameters(reducedResetMode_ ? ActivePage() : ParameterPage::All);
}

void TMainForm::TransformationRestoreDefaultParametersAll_MenuItemClick() {
  RestoreDefaultParameters(ParameterPage::All);
}

void TMainForm::TransformationRestoreDefaultParametersCurrentPage_MenuItemClick() {
  RestoreDefaultParameters(ActivePage());
}

// ---------------------------------------------------------------------------------------------
// Parameters file

void TMainForm::SaveParameters(const std::string& path) {
  try {
    SaveParametersFile(path, document_.Parameters, true);
    ClearStatusLine();
    SetStatusText("Parameters saved to file: " + FileNameOf(path));
  } catch (const ParametersFileError& error) {
    ShowMessage(error.Text() + ":\n" + path, ApplicationTitle(), MessageIcon::Warning,
                MessageButtons::Ok);
  } catch (const DocumentError&) {
    // The folder takes no new file, or the file there cannot be replaced (a folder, read-only).
    ShowMessage("Unable to create parameters file:\n" + path, ApplicationTitle(),
                MessageIcon::Warning, MessageButtons::Ok);
  } catch (const std::exception&) {
    ReportOutOfMemoryOrUnexpected();
  }
}

void TMainForm::LoadParameters(const std::string& path) { LoadParameters(path, false); }

void TMainForm::LoadParameters(const std::string& path, bool replaceIncomplete) {
  bool replace = false;
  try {
    // The codec returns nothing unless the whole file is valid and every value lies within its
    // range, so a damaged or foreign file changes nothing.
    const ProcessingParameters loaded = ReadParametersFile(path);
    ApplyLoadedParameters(*this, document_.Parameters, loaded);
    ClearStatusLine();
    SetStatusText("Parameters loaded from file: " + FileNameOf(path));
  } catch (const ParametersFileError& error) {
    // Only a file cut short is replaced: one of another version or with values out of range
    // may hold what somebody wants to keep.
    replace = replaceIncomplete && error.Incomplete();
    ShowMessage(error.Text() + ":\n" + path +
                    (replace ? "\n\nThe file is incomplete and holds no parameters: it is "
                               "replaced by one with the built-in defaults."
                             : ""),
                ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  } catch (const std::exception&) {
    ReportOutOfMemoryOrUnexpected();
  }
  if (replace) SaveParameters(path);
}

void TMainForm::TransformationSaveParameters_MenuItemClick() {
  FileDialogRequest request;
  request.Kind = FileDialogKind::Save;
  request.Title = "Save Parameters File";
  request.Filter = ParametersFilter;
  request.DefaultExtension = "ZELOR-p";
  request.OverwritePrompt = true;
  request.PathMustExist = true;
  // Suggests a place beside the image: "/data/m31.tif" gives folder "/data" and name "m31".
  if (document_.HasImage()) {
    request.InitialFolder = FolderOf(document_.ImagePath);
    request.FileName = StemOf(document_.ImagePath);
  }
  // An empty result means that no file was chosen, and nothing is written.
  if (const std::optional<FileDialogResult> chosen = Dialogs().ChooseFile(request))
    SaveParameters(chosen->Path);
}

void TMainForm::TransformationLoadParameters_MenuItemClick() {
  FileDialogRequest request;
  request.Kind = FileDialogKind::Open;
  request.Title = "Load Parameters File";
  request.Filter = ParametersFilter;
  request.DefaultExtension = "ZELOR-p";
  request.FileMustExist = true;
  request.PathMustExist = true;
  // Only the folder is suggested here, as the file to load has to exist already.
  if (document_.HasImage()) request.InitialFolder = FolderOf(document_.ImagePath);
  if (const std::optional<FileDialogResult> chosen = Dialogs().ChooseFile(request))
    LoadParameters(chosen->Path);
}
