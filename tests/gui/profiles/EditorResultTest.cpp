// What the main window applies when the profile editor ends with OK, and the editor's format lookup.

#include "profiles/EditorResult.h"

#include <QtTest>

namespace {

// Looks the format up by its combo title and the row by its name in that format, and returns a
// reference into the OutputFormats() table itself.
const OutputProfile& rowOf(const char* title, const char* name)
{
    const OutputFormat& format = OutputFormats()[FindFormatByTitle(title)];
    return format.rows[FindRowByName(format, name)];
}

// Builds a state as the window would: the format change first, because the profile change is given
// a row index of that format.
ProfileState stateOn(const char* title, const char* name)
{
    ProfileState state;
    ApplyFormatChanged(state, title);
    const OutputFormat& format = OutputFormats()[FindFormatByTitle(title)];
    ApplyProfileChanged(state, title, FindRowByName(format, name));
    return state;
}

} // namespace

// QtTest runs each private slot as one test, in declaration order, and a failed QCOMPARE or
// QVERIFY ends only that slot.
class EditorResultTest : public QObject
{
    Q_OBJECT
private slots:
    void formatIdFromTheComboTitle();
    void closeWithoutSaveChangesOnlyTheRunProfile();
    void saveReplacesCurrentProfileAndSelectionFromZero();
    void unknownNameSelectsRowZero();
    void sharedFormatNumberPicksTheLaterFormat();
};

void EditorResultTest::formatIdFromTheComboTitle()
{
    // The editor's format ids differ from combo positions: in the save test, id 4 leads to OutFMT
    // 5.
    QCOMPARE(EditorFormatId("To iPod/iPhone/AppleTV"), 4);
    QCOMPARE(EditorFormatId("To Zune/Xbox360/Zen/iPaq/PDA"), 2);
    QCOMPARE(EditorFormatId("To WII"), 22);
    QCOMPARE(EditorFormatId("no such title"), 1); // the first format
}

void EditorResultTest::closeWithoutSaveChangesOnlyTheRunProfile()
{
    ProfileState state = stateOn("To AVI/DIVX/XVID", "iAudio X5");
    const ProfileState before = state;
    OutputProfile edited = state.currentProfile;
    edited.frameRate = "25.00";
    edited.videoBitrate = "";

    // Without save, the edit only replaces runProfile, while the returned row is still the
    // profile's row in its format (7 here).
    const int row = ApplyEditorResult(state, edited, 1, false);
    QCOMPARE(row, 7);
    QVERIFY(state.runProfile == edited);
    QVERIFY(state.currentProfile == before.currentProfile);
    QVERIFY(state.selection == before.selection);
}

void EditorResultTest::saveReplacesCurrentProfileAndSelectionFromZero()
{
    // Starts from a profile whose VBR index is nonzero, so a reset to 0 can be seen.
    ProfileState state = stateOn("To iPod/iPhone/AppleTV", "iPod Classic(TV out)");
    QVERIFY(state.selection.VBR != 0);
    // "1800" is in no list: the fresh selection keeps 0 there instead of the old index.
    OutputProfile edited = rowOf("To iPod/iPhone/AppleTV", "iPod Video2(Good Quality)");
    edited.volume = 512;

    // Saving with format id 4 moves the selection to the edited profile's own row (16) and
    // re-derives every index from the edited values, not from the old selection.
    const int row = ApplyEditorResult(state, edited, 4, true);
    QCOMPARE(row, 16);
    QVERIFY(state.runProfile == edited);
    QVERIFY(state.currentProfile == edited);
    QCOMPARE(state.selection.OutFMT, 5);
    QCOMPARE(state.selection.Profile, 16);
    QCOMPARE(state.selection.VBR, 0);
    QCOMPARE(state.selection.VOL, 512);
    QCOMPARE(state.selection.ABR, 8); // "128"
}

void EditorResultTest::unknownNameSelectsRowZero()
{
    ProfileState state = stateOn("To PSP/PS3", "PS3(Good Quality)");
    OutputProfile edited = state.currentProfile;
    // An empty name matches no row, so the result falls back to row 0 and the format index to 0 as
    // well.
    edited.name.clear(); // a caption without " Profile:" collects an empty name
    QCOMPARE(ApplyEditorResult(state, edited, 8, true), 0);
    QCOMPARE(state.selection.OutFMT, 0);
    QCOMPARE(state.selection.Profile, 0);
    QCOMPARE(state.currentProfile.name, std::string());
}

void EditorResultTest::sharedFormatNumberPicksTheLaterFormat()
{
    ProfileState state = stateOn("To WMV/ASF/ASX", "WMV Video");
    const OutputProfile zune = rowOf("To Zune/Xbox360/Zen/iPaq/PDA", "Zune");
    // The Zune profile with id 2, the Zune title's id, is expected to land on OutFMT 9 and row 0
    // rather than on its own row.
    QCOMPARE(ApplyEditorResult(state, zune, 2, true), 0);
    QCOMPARE(state.selection.OutFMT, 9);
}

QTEST_MAIN(EditorResultTest)
#include "EditorResultTest.moc"
