// The enabling column of the command table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/core/CommandStates.h"

namespace {

// Checks which commands are enabled for a given document state, and the widget name of each
// command. EnabledIn asks CommandEnabled about every command value from 0 to CommandCount - 1 and
// collects those that are on. The first two tests compare that whole set with an expected one, so
// a command wrongly enabled fails as surely as one wrongly disabled. The parameterised cases then
// vary one state at a time and ask about a single command.
std::set<Command> EnabledIn(const CommandContext& context) {
  std::set<Command> enabled;
  for (int i = 0; i < CommandCount; ++i)
    if (CommandEnabled(static_cast<Command>(i), context)) enabled.insert(static_cast<Command>(i));
  return enabled;
}

// The baseline for both whole-set tests: exactly what an empty context enables, and the starting
// point for the fresh image. A new command that works without an image has to be added here, or
// both tests fail.
const std::set<Command> always = {Command::FileOpen,
                                  Command::FileInformation,
                                  Command::FileExit,
                                  Command::TransformationSaveParameters,
                                  Command::TransformationLoadParameters,
                                  Command::TransformationRestoreDefaultParameters,
                                  Command::ViewMainWindow,
                                  Command::ViewParameters,
                                  Command::HelpIndex,
                                  Command::HelpAbout};

TEST(CommandStatesTest, WithoutImageOnlyTheAlwaysCommands) {
  EXPECT_EQ(EnabledIn({}), always);
  EXPECT_FALSE(CommandEnabled(Command::ApplyAbortButton, {}));
}

TEST(CommandStatesTest, FreshImageEnablesImageCommandsButNotRevertOrSave) {
  std::set<Command> expected = always;
  for (Command c :
       {Command::FileSaveAs, Command::FileIPTCPhotoInfo, Command::FileTIFFSpecific,
        Command::FileClose, Command::TransformationPreview, Command::TransformationPreviewMask,
        Command::TransformationApply, Command::TransformationAuto, Command::ViewPreviewWindow, Command::ViewHistogramWindow,
        Command::ViewImageWindow, Command::ViewArrangeAuxiliaryWindows,
        Command::ViewImageStatistics, Command::ViewPreviewStatistics, Command::ApplyAbortButton})
    expected.insert(c);
  // An image with modification count 0 and neither undo nor redo. Save, Revert, Undo and Redo are
  // absent from the expected set, so the equality also proves them disabled.
  EXPECT_EQ(EnabledIn({true, 0, false, false}), expected);
}

struct FlagCase {
  const char* Name;
  CommandContext Context;
  Command Subject;
  bool Enabled;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const FlagCase& c) { return out << c.Name; }

class CommandFlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(CommandFlagTest, FollowsItsRule) {
  EXPECT_EQ(CommandEnabled(GetParam().Subject, GetParam().Context), GetParam().Enabled);
}

// The undo and redo refusals set the opposite flag, so a rule reading the wrong one fails:
// NoUndoFlag has undo false but redo true. Each Name becomes part of a test name, so it must be
// unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFlagTest,
    testing::Values(
        FlagCase{"ModifiedEnablesSave", {true, 1, false, false}, Command::FileSave, true},
        FlagCase{"ModifiedEnablesRevert", {true, 1, false, false}, Command::FileRevert, true},
        // Undo after a save leaves the count negative: still modified.
        FlagCase{"NegativeCountIsModified", {true, -1, false, true}, Command::FileSave, true},
        FlagCase{"UndoFlag", {true, 1, true, false}, Command::TransformationUndo, true},
        FlagCase{"NoUndoFlag", {true, 1, false, true}, Command::TransformationUndo, false},
        FlagCase{"RedoFlag", {true, 0, false, true}, Command::TransformationRedo, true},
        FlagCase{"NoRedoFlag", {true, 0, true, false}, Command::TransformationRedo, false},
        // A FITS file holds no IPTC record; its TIFF options still serve a save as TIFF.
        FlagCase{"IPTCForTIFF", {true, 0, false, false, false}, Command::FileIPTCPhotoInfo, true},
        FlagCase{"NoIPTCForFITS", {true, 0, false, false, true}, Command::FileIPTCPhotoInfo,
                 false},
        FlagCase{"NoIPTCWithoutImage", {false, 0, false, false, true}, Command::FileIPTCPhotoInfo,
                 false},
        FlagCase{"TIFFOptionsForFITS", {true, 0, false, false, true}, Command::FileTIFFSpecific,
                 true},
        FlagCase{"SaveAsForFITS", {true, 0, false, false, true}, Command::FileSaveAs, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CommandStatesTest, ObjectNamesAreTheMenuItemNames) {
  EXPECT_EQ(CommandObjectName(Command::FileOpen), "FileOpen_MenuItem");
  EXPECT_EQ(CommandObjectName(Command::HelpAbout), "HelpAbout_MenuItem");
  EXPECT_EQ(CommandObjectName(Command::ApplyAbortButton), "ApplyAbort_Button");
  // Duplicates collapse in a set: two commands sharing one name would leave CommandCount - 1
  // entries.
  std::set<std::string_view> names;
  for (int i = 0; i < CommandCount; ++i) names.insert(CommandObjectName(static_cast<Command>(i)));
  EXPECT_EQ(names.size(), static_cast<size_t>(CommandCount));
}

}  // namespace
