#pragma once
// The main window: owner of the document, the parameter pages with their setters, the menus,
// the busy state with abort mode, and the status line with the progress bar. Everything runs
// on the GUI thread; long operations keep the window alive through ReportProgress, the only
// place where events are processed while they run.

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "document/CommandHost.h"
#include "document/Document.h"
#include "engine/AutoParameters.h"
#include "platform/NumericEdit.h"
#include "document/FileCommandHost.h"
#include "shell/core/CommandStates.h"
#include "shell/core/ParameterFields.h"
#include "shell/core/RecentFiles.h"
#include "shell/core/WindowPlacement.h"
#include "views/ViewHost.h"
#include "views/core/DisplayStretch.h"

class FileDropTarget;
class QAction;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QSlider;
class THistogramWindow;
class TImageView;
class TPreviewWindow;

namespace Ui {
class MainForm;
}

class TMainForm : public QMainWindow,
                  public ViewHost,
                  public ParameterSetters,
                  public FileCommandHost,
                  public CommandHost {
  Q_OBJECT
 public:
  /// Builds the form and runs FormCreate: controls from the parameters, the default parameters
  /// file loaded (or created) in the current directory, this instance's scratch slot claimed
  /// and the leftover-files question asked. Message boxes appear before the window is shown.
  explicit TMainForm(QWidget* parent = nullptr);
  /// FormDestroy: deletes this instance's scratch files (unless the user chose to keep
  /// leftovers) and nothing else; the parameters file is not written.
  ~TMainForm() override;

  /// The auxiliary windows, created after the main window; null until attached.
  void AttachViews(TPreviewWindow* preview, THistogramWindow* histogram, TImageView* imageView);

  /// True once the program was asked to end (the leftover question answered No, or Exit).
  bool TerminationRequested() const { return terminationRequested_; }

  /// A termination signal (SIGTERM, SIGHUP, SIGQUIT, SIGINT) reached the GUI thread: it is
  /// the close box clicked by the session. A running abortable operation is aborted without
  /// the "Abort process?" question, any other busy section (a save, an open, an undo) runs to
  /// its end; then the window's close request runs, which asks about unsaved changes.
  void TerminationSignalReceived();
  /// True from a termination signal until its close request ran.
  bool TerminationSignalPending() const { return terminationSignal_; }

  // Opening files without the open dialog: the command line, a drop, File > Open Recent
  /// The program's arguments after its name (Qt's own options already taken out): the one
  /// file named there is opened (a "file:" URL as its local file), as "Open..." would after
  /// its dialog. More than one argument is reported and the first opened.
  void OpenStartUpFile(const QStringList& arguments);
  /// ConfirmDiscardChanges, then OpenImageFile: "Open..." after its dialog. A dropped file and
  /// an Open Recent entry go this way.
  bool OpenFile(const std::string& path);
  /// An Open Recent entry: OpenFile, or, when the file no longer exists, its entry removed
  /// with a message saying so.
  void OpenRecentFile(const std::string& path);
  /// Puts `path` at the front of the recent files (settings key "RecentFiles").
  void RememberRecentFile(const std::string& path);
  /// The recent files as the settings hold them, most recent first.
  RecentFiles StoredRecentFiles() const;
  /// The display stretch of the image view and the preview window, from the View menu;
  /// the menu's items follow the mode chosen in either window. A mode chosen there or in
  /// either window is stored (settings key "View/DisplayStretch").
  void SetDisplayStretch(DisplayStretchMode mode);
  /// The stored display stretch: the mode at start-up and for a TIFF, bitmap or JPEG image
  /// opened; Linear when none is stored.
  DisplayStretchMode StoredDisplayStretch() const;

  // ViewHost
  Document& CurrentDocument() override { return document_; }
  int ReportProgress(ProgressMonitor& monitor) override;
  void BeginBusy() override;
  void EndBusy() override;
  void SetMainStayOnTop(bool on) override;
  void RunImagePreview() override;
  void RunMaskPreview() override;

  // Image life cycle
  /// No image, no kernel, histograms or statistics, not modified, no undo; caption
  /// ApplicationTitle. TIFF options, IPTC record and parameters are kept.
  void ResetImageState();
  /// Closes the open image, hides the auxiliary windows and ends the undo history (the
  /// scratch files are deleted).
  void CloseImage() override;
  /// True when nothing is unsaved or the user agrees to lose the changes.
  bool ConfirmDiscardChanges() override;
  /// The caption: ApplicationTitle, and " - " and the file name while an image is open.
  void UpdateCaption();

  // FileCommandHost: the file commands' view of the windows. ShowOpenedImage and
  // ShowSavedImage come after a successful open or save: they also remember the file among
  // the recent files.
  void SetCaption(const std::string& caption) override;
  void ShowOpenedImage() override;
  void FocusMainWindow() override;
  void ShowSavedImage() override;
  bool EditTIFFOptions(Image::TIFFOptions& options) override;

  // CommandHost: the document commands' view of the windows
  void ImageChanged() override;
  void ShowPreviewPage(PreviewPage page) override;
  void BuildPreviewData(bool withMasks) override;
  void RenderPreview(bool withMasks) override;
  void InvalidatePreviews() override;
  void DisablePreviewButtons() override;
  void DisableMaskPreviewButton() override;
  void ShowStatistics(const std::string& caption,
                      const std::vector<ChannelStatistics>& records) override;

  // Parameter setters: store, show, rebuild what depends on the value, mark the preview stale.
  void SetFilterRadius(float value) override;
  void SetFilterOrder(float value) override;
  void SetIterations(int value) override;
  void SetEnableEdgesProtectionDark(bool value) override;
  void SetEdgesProtectionDarkThreshold(float value) override;
  void SetEdgesProtectionDarkAmount(float value) override;
  void SetEnableEdgesProtectionBright(bool value) override;
  void SetEdgesProtectionBrightThreshold(float value) override;
  void SetEdgesProtectionBrightAmount(float value) override;
  void SetUniformMask(float value) override;
  void SetEnableImageMasks(bool value) override;
  void SetShadowsClip(float value) override;
  void SetHighlightsClip(float value) override;
  void SetMidtonesBalance(float value) override;

  void RestoreDefaultParameters(ParameterPage page);
  /// After the image changed: kernel, level histograms and mask levels, every numeric control.
  void RefreshParameterControls();
  void RebuildKernel();
  void ShowKernelSize();
  /// The enabled states of the parameter controls, the menu items and the Apply button.
  void UpdateControlStates() override;
  /// The page whose tab is active.
  ParameterPage ActivePage() const;

  // Settings beside the parameters, kept between runs (QSettings, not the parameters file).
  /// The border mode of Preview, Preview Mask and Apply: zeros, the mirrored image, or missing
  /// samples beyond the edges. Shows it in the two border boxes (MirrorBorders_CheckBox,
  /// MissingBorders_CheckBox: at most one ticked, neither for zeros), stores it and marks the
  /// preview stale.
  void SetBorderMode(BorderMode mode);
  /// SetBorderMode with the mirror when on, zeros otherwise.
  void SetMirrorBorders(bool on);
  /// The factor by which Auto lowers the background noise; shown in AutoStrength_Edit and
  /// stored. No range check of its own.
  void SetAutoStrength(float strength);
  float AutoStrengthFactor() const { return autoStrength_; }

  // Parameters file: both report their own failures and never throw. Saving writes a
  // temporary file renamed into place (SaveParametersFile), so a failed save leaves the file
  // it would have replaced as it was and nothing half written.
  void SaveParameters(const std::string& path);
  void LoadParameters(const std::string& path);

  // Busy state, abort mode, status line
  void EnterAbortMode() override;
  void LeaveAbortMode() override;
  void ClearStatusLine() override;
  void SetStatusText(const std::string& text) override;
  void KeepWindowsDrawn() override;
  /// The whole text of the status line (the line itself may show it broken into lines).
  std::string StatusText() const;
  bool AbortEnabled() const { return abortEnabled_; }
  bool AbortRequested() const { return abortRequested_; }
  bool ReducedResetMode() const { return reducedResetMode_; }
  int UpdateLock() const { return updateLock_; }
  int ProgressColumns() const { return progressColumns_; }

  // Windows
  void ArrangeAuxiliaryWindows();
  /// Moves `window` beside `rect` on its screen (left, right, above, below, else the origin).
  void PlaceBeside(QWidget& window, const WindowRect& rect);
  void ShowInformation();

  /// The controls, for the auxiliary code and the tests.
  Ui::MainForm& Form() { return *ui_; }
  QAction* CommandAction(Command command) const {
    return commandActions_[static_cast<int>(command)];
  }
  QLineEdit* EditOf(NumericParameter parameter) const {
    return controls_[static_cast<int>(parameter)].Edit;
  }
  QSlider* TrackBarOf(NumericParameter parameter) const {
    return controls_[static_cast<int>(parameter)].TrackBar;
  }
  QLabel* LabelOf(NumericParameter parameter) const {
    return controls_[static_cast<int>(parameter)].Label;
  }

 public slots:
  void FileOpen_MenuItemClick();
  void FileRevert_MenuItemClick();
  void FileSave_MenuItemClick();
  void FileSaveAs_MenuItemClick();
  void FileInformation_MenuItemClick();
  void FileIPTCPhotoInfo_MenuItemClick();
  void FileTIFFSpecific_MenuItemClick();
  void FileClose_MenuItemClick();
  void FileExit_MenuItemClick();
  void TransformationUndo_MenuItemClick();
  void TransformationRedo_MenuItemClick();
  void TransformationPreview_MenuItemClick();
  void TransformationPreviewMask_MenuItemClick();
  void TransformationApply_MenuItemClick();
  void TransformationSaveParameters_MenuItemClick();
  void TransformationLoadParameters_MenuItemClick();
  void TransformationRestoreDefaultParametersAll_MenuItemClick();
  void TransformationRestoreDefaultParametersCurrentPage_MenuItemClick();
  void TransformationAuto_MenuItemClick();
  void ViewMainWindow_MenuItemClick();
  void ViewPreviewWindow_MenuItemClick();
  void ViewHistogramWindow_MenuItemClick();
  void ViewImageWindow_MenuItemClick();
  void ViewArrangeAuxiliaryWindows_MenuItemClick();
  void ViewFilterParameters_MenuItemClick();
  void ViewEdgesProtectionParameters_MenuItemClick();
  void ViewMasksParameters_MenuItemClick();
  void ViewDisplayStretchLinear_MenuItemClick();
  void ViewDisplayStretchAuto_MenuItemClick();
  void ViewImageStatistics_MenuItemClick();
  void ViewPreviewStatistics_MenuItemClick();
  void HelpIndex_MenuItemClick();
  void HelpAbout_MenuItemClick();
  void ApplyAbort_ButtonClick();
  void Reset_ButtonClick();
  void StayOnTop_CheckBoxClick();
  void MirrorBorders_CheckBoxClick();
  void MissingBorders_CheckBoxClick();
  void AutoStrength_EditExit();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct NumericControls {
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QSlider* TrackBar = nullptr;
  };
  // Raises UpdateLock for a scope.
  class Lock {
   public:
    explicit Lock(int& counter) : counter_(counter) { ++counter_; }
    ~Lock() { --counter_; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int& counter_;
  };

  void FormCreate();
  // LoadParameters; with `replaceIncomplete`, a file that ends before its 324th byte (empty,
  // or cut short by a full disk) is said to be replaced and then saved afresh.
  void LoadParameters(const std::string& path, bool replaceIncomplete);
  void FormActivate();
  void FormDeactivate();
  void FormKeyDown(int key);
  void FormKeyUp(int key);
  void RequestTermination();

  void SetNumeric(NumericParameter parameter, float value);
  void SetFlag(bool ProcessingParameters::*field, QCheckBox* box, bool value, ParameterPage page);
  void ShowNumeric(NumericParameter parameter);
  // The lowest value an edit of `parameter` takes: its range's, but for a float document's
  // thresholds ParameterRanges::FloatThresholdLow.
  float EntryLow(NumericParameter parameter) const;
  // The decimals `value` of `parameter` is shown with: its range's, more for a threshold
  // below its 16-bit range (a float document's), so that it does not read as 0.000.
  int ShownDecimals(NumericParameter parameter, float value) const;
  // With a 16-bit image open: thresholds below their range (left by a float document) are
  // raised to its floor.
  void KeepThresholdsInRange();
  void CommitEdit(NumericParameter parameter);
  // Commits what was typed into the edit that has the focus; false while a refused entry
  // waits for its message or shows it, which stops the command asking.
  bool EntriesAccepted();
  void TrackBarChanged(NumericParameter parameter);
  void MarkPreviewStale(ParameterPage page);
  // What the enabling rules of the commands read, from the document.
  CommandContext CommandStateContext() const;
  void ComputeMaskLevels();
  // The border mode and the strength as stored, or their defaults (a value out of range too).
  void LoadProcessingSettings();
  // Commits a strength typed but not yet committed; false after a rejected entry.
  bool CommitAutoStrength();
  ProgressEvent ProgressReceiver();
  void ShowAuxiliaryWindow(QWidget* window);
  // Whether a key that a control of this window wants for itself runs a menu command instead.
  bool MenuShortcutWins(QObject* watched, const QKeyEvent& key) const;
  bool AskYesNo(const std::string& text);
  // The status line's text, fitted to the line, its tip and its accessible name.
  void ShowStatusText(const QString& text);
  // Open Recent, the drop target and the display stretch items; set up once at construction.
  void SetUpOpeningFiles();
  void SetUpDisplayStretch();
  // The views' stretch into the menu and the windows watched for drops, on AttachViews.
  void AttachOpeningAndStretch();
  void RebuildRecentFilesMenu();
  void SaveRecentFiles(const RecentFiles& files);
  void ShowDisplayStretch(DisplayStretchMode mode);
  // The mode of the image just opened (Auto stretch for a FITS image or a float TIFF, the
  // stored mode otherwise), and the stored mode; neither is stored as a choice.
  void ShowOpeningStretch();
  void ShowStoredStretch();

  std::unique_ptr<Ui::MainForm> ui_;
  Document document_;
  std::array<NumericControls, NumericParameterCount> controls_{};
  std::array<QAction*, CommandCount> commandActions_{};
  QLineEdit* pendingEdit_ = nullptr;
  bool committingEdit_ = false;
  float autoStrength_ = AutoStrength::Default;
  RefusedEntryMessage refusedEntry_{*this};
  int updateLock_ = 0;
  bool reducedResetMode_ = false;
  bool abortEnabled_ = false;
  bool abortRequested_ = false;
  int progressColumns_ = 0;
  QString statusText_;  // the status line's whole text
  // The progress receiver lets events through at most this often (100 rounds a second).
  static constexpr std::chrono::milliseconds EventInterval{10};
  std::chrono::steady_clock::time_point lastEventRound_{};
  // A busy section shows its disabled windows only once it has lasted this long (or enters
  // abort mode, or ends): shorter ones would only make every window flicker.
  static constexpr std::chrono::milliseconds BusyPaintDelay{50};
  std::chrono::steady_clock::time_point busySince_{};
  bool busyDrawn_ = true;  // false while a busy section keeps its windows from drawing
  std::vector<QWidget*> BusyWindows();  // the main window and the three auxiliary windows
  void DrawBusyState();
  bool terminationRequested_ = false;
  bool terminationSignal_ = false;  // a termination signal waits for its close request
  bool closeRequestQueued_ = false;
  // The close request of a termination signal, once nothing runs and no box is up.
  void QueueSignalCloseRequest();
  void RunSignalCloseRequest();
  bool keepScratchFiles_ = false;

  TPreviewWindow* preview_ = nullptr;
  THistogramWindow* histogram_ = nullptr;
  TImageView* imageView_ = nullptr;
  FileDropTarget* fileDrop_ = nullptr;
  std::vector<QMetaObject::Connection> stretchConnections_;
  int stretchByProgram_ = 0;   // non-zero while the program, not the user, sets the stretch
  int keepStretchOnOpen_ = 0;  // non-zero while Revert reopens the file: the mode stays
};
