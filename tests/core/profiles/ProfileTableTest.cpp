/*
 * Checks the built-in device profile table: every row against the tab-separated transcription in
 * the test data, the titles, ids and row counts of the 11 formats, and the fixed value lists and
 * per-format codec lists. Also tested are conversions both ways between a row and the index-based
 * ProfileSelection, codec-name rewriting, the main dialog's state changes through ProfileState,
 * and the range check on stored indices. Row indices are taken from the shared OutputFormats()
 * table, which these tests only read.
 */
#include "profiles/ProfileTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Splits on every tab. getline drops an empty cell after a trailing tab, so such a line has fewer
// cells and fails the 14-cell check.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t'))
        cells.push_back(cell);
    return cells;
}

const OutputProfile& row(int format, int index)
{
    // at() bounds-checks the format; the row index is not checked.
    return OutputFormats().at(format).rows[index];
}

} // namespace

TEST(ProfileTable, EveryRowMatchesTheTranscriptionFieldByField)
{
    std::ifstream in(std::string(ZEM_TEST_DATA_DIR) + "profiles.tsv");
    ASSERT_TRUE(in) << "missing tests/data/profiles.tsv";
    std::string line;
    // Counts rows seen per format, so the file must list each format's rows from index 0 upward.
    std::vector<int> rowsPerFormat(11, 0);
    int total = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto c = splitTabs(line);
        ASSERT_EQ(c.size(), 14u) << line;
        int format = std::stoi(c[0]);
        int index = std::stoi(c[1]);
        ASSERT_LT(format, 11);
        ASSERT_EQ(index, rowsPerFormat[format]) << "rows out of order in format " << format;
        ASSERT_LT(index, OutputFormats()[format].rowCount());
        // Cells 2 to 10 are the profile's text fields and cells 11 to 13 its three integers, in
        // OutputProfile's field order.
        OutputProfile expected{c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                               std::stoi(c[11]), std::stoi(c[12]), std::stoi(c[13])};
        EXPECT_EQ(row(format, index), expected) << "format " << format << " row " << index << " " << c[2];
        ++rowsPerFormat[format];
        ++total;
    }
    // 81 is the sum of the row counts listed in the next test: 11+2+4+2+8+22+10+2+3+9+8.
    EXPECT_EQ(total, 81);
    for (int f = 0; f < 11; ++f)
        EXPECT_EQ(rowsPerFormat[f], OutputFormats()[f].rowCount()) << "format " << f;
}

TEST(ProfileTable, FormatsHaveTheirTitlesNumbersAndRowCountsInOrder)
{
    struct F
    {
        const char* title;
        int id;
        int rows;
    };
    // Table order is not id order, and id 2 is used by two formats, WMV and Zune.
    const F expected[] = {{"To AVI/DIVX/XVID", 1, 11},
                          {"To WMV/ASF/ASX", 2, 2},
                          {"To MOV/QT", 7, 4},
                          {"To SWF/FLV", 6, 2},
                          {"To DVD/SVCD/VCD/MPEG", 3, 8},
                          {"To iPod/iPhone/AppleTV", 4, 22},
                          {"To PSP/PS3", 8, 10},
                          {"To WII", 22, 2},
                          {"To MP4", 5, 3},
                          {"To Zune/Xbox360/Zen/iPaq/PDA", 2, 9},
                          {"To BlackBerry/3GP/Mobile", 9, 8}};
    ASSERT_EQ(OutputFormats().size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(OutputFormats()[i].title, expected[i].title);
        EXPECT_EQ(OutputFormats()[i].formatId, expected[i].id);
        EXPECT_EQ(OutputFormats()[i].rowCount(), expected[i].rows);
    }
}

TEST(ProfileTable, ValueAndCodecListsHaveTheirLengthsAndEnds)
{
    EXPECT_EQ(VideoBitrateList().size(), 23u);
    EXPECT_EQ(AudioBitrateList().size(), 16u);
    EXPECT_EQ(SampleRateList().size(), 6u);
    EXPECT_EQ(AspectList().size(), 3u);
    EXPECT_EQ(FrameRateList().size(), 9u);
    EXPECT_EQ(FrameSizeList().size(), 28u);
    EXPECT_EQ(FrameSizeList().back(), "1920x1080");
    EXPECT_EQ(AudioBitrateList().front(), "12.2");
    EXPECT_EQ(VideoBitrateList().back(), "9000");
    // Codec lists are looked up by format id, not table index. Id 10 has no list and returns
    // nullptr.
    ASSERT_NE(FindCodecList(3), nullptr);
    EXPECT_EQ(FindCodecList(3)->video.size(), 8u);
    EXPECT_EQ(FindCodecList(9)->audio, (std::vector<std::string>{"aac", "amr_nb", "mp3"}));
    EXPECT_EQ(FindCodecList(22)->video, (std::vector<std::string>{"mjpeg", "flv"}));
    EXPECT_EQ(FindCodecList(10), nullptr);
}

TEST(ProfileTable, SelectionFromProfileFindsEveryRowByFormatNumberAndName)
{
    const auto& formats = OutputFormats();
    for (size_t f = 0; f < formats.size(); ++f) {
        for (int r = 0; r < formats[f].rowCount(); ++r) {
            ProfileSelection s;
            // -7 shows that a successful lookup writes both indices rather than leaving them as
            // they were.
            s.OutFMT = -7;
            s.Profile = -7;
            ASSERT_TRUE(SelectionFromProfile(formats[f].rows[r], formats[f].formatId, &s));
            // Shared names ("MPEG4 Video" in AVI and MP4) never cross format numbers.
            EXPECT_EQ(s.OutFMT, static_cast<int>(f)) << formats[f].rows[r].name;
            EXPECT_EQ(s.Profile, r) << formats[f].rows[r].name;
        }
    }
}

TEST(ProfileTable, ValuesOutsideTheListsKeepTheirPreviousIndices)
{
    // "iPod Video2(Good Quality)" asks 1800 kbit/s and "iPod touch" rows 480x320: neither is listed.
    ProfileSelection s = DefaultSelection();
    // Row 16 of table format 5, whose id is 4. Its bit rate is not listed, so VBR keeps the
    // default's 12.
    SelectionFromProfile(row(5, 16), 4, &s);
    EXPECT_EQ(s.VBR, 12);
    EXPECT_EQ(s.Profile, 16);
    SelectionFromProfile(row(5, 7), 4, &s);
    EXPECT_EQ(s.Size, 19);
    // After a restart the rebuilt profile takes the list values at the kept indices instead.
    OutputProfile rebuilt;
    // The rebuild reads the lists at the kept indices: frame size 19 gives "640x480" and bit rate
    // 12 gives "1500", not the row's own values.
    ProfileFromSelection(s, 4, &rebuilt);
    EXPECT_EQ(rebuilt.name, "iPod touch(Excelent Quality)");
    EXPECT_EQ(rebuilt.frameSize, "640x480");
    EXPECT_EQ(rebuilt.videoBitrate, "1500");
}

TEST(ProfileTable, SelectionRoundTripRebuildsTheRowForListedValues)
{
    // PAL DVD from any other indices: name and variant come from the row.
    ProfileSelection s = DefaultSelection();
    // The name and variant come from the selected row even though VBR 0 gives the listed "128".
    s.VBR = 0;
    OutputProfile p;
    ASSERT_TRUE(ProfileFromSelection(s, 3, &p));
    EXPECT_EQ(p.name, "PAL DVD Video");
    EXPECT_EQ(p.variant, 5);
    EXPECT_EQ(p.videoBitrate, "128");

    // Format 3 is SWF/FLV with id 6. All its values are listed, so the round trip returns the row
    // unchanged.
    const OutputProfile& flv = row(3, 0);
    ProfileSelection fromRow;
    SelectionFromProfile(flv, 6, &fromRow);
    OutputProfile back;
    ProfileFromSelection(fromRow, 6, &back);
    EXPECT_EQ(back, flv);
}

TEST(ProfileTable, NullTargetsAreRefused)
{
    EXPECT_FALSE(SelectionFromProfile(row(0, 0), 1, nullptr));
    EXPECT_FALSE(ProfileFromSelection(DefaultSelection(), 3, nullptr));
}

TEST(ProfileTable, EncoderCodecNamesRewriteOnlyTheirKind)
{
    struct Case
    {
        int kind;
        const char* in;
        const char* out;
    };
    // Kind 1 rewrites video names and kind 2 audio names. A name of the other kind, an unknown
    // name, or a near-match such as "h2645" stays as it is.
    const Case cases[] = {{1, "h264", "libx264"}, {1, "xvid", "libxvid"},     {2, "aac", "libfaac"},
                          {2, "mp3", "libmp3lame"}, {2, "amr_nb", "libamr_nb"}, {1, "mp3", "mp3"},
                          {2, "h264", "h264"},   {1, "divx", "divx"},         {1, "h2645", "h2645"}};
    for (const Case& c : cases) {
        std::string name = c.in;
        EncoderCodecName(c.kind, name);
        EXPECT_EQ(name, c.out) << c.kind << " " << c.in;
    }
}

TEST(ProfileTable, MainDialogRulesFollowTheCombos)
{
    ProfileState state;
    state.selection = DefaultSelection();
    // At startup, the shown profile and the profile to run are the same row.
    ApplyStartupSelection(state);
    EXPECT_EQ(state.currentProfile.name, "PAL DVD Video");
    EXPECT_EQ(state.runProfile, state.currentProfile);

    // A format is chosen by title. Its table index, 9, becomes OutFMT and the row resets to 0.
    ApplyFormatChanged(state, "To Zune/Xbox360/Zen/iPaq/PDA");
    EXPECT_EQ(state.selection.OutFMT, 9);
    EXPECT_EQ(state.selection.Profile, 0);
    EXPECT_EQ(state.currentProfile.name, "Zune");

    ApplyProfileChanged(state, "To Zune/Xbox360/Zen/iPaq/PDA", 1);
    EXPECT_EQ(state.selection.Profile, 1);
    EXPECT_EQ(state.runProfile.name, "Xbox 360");
    // 27 is the last of the 28 frame sizes, "1920x1080".
    EXPECT_EQ(state.selection.Size, 27);

    // An unknown title falls back to the first format.
    ApplyFormatChanged(state, "To Betamax");
    EXPECT_EQ(state.selection.OutFMT, 0);
    EXPECT_EQ(state.currentProfile.name, "DIVX Video");
}

TEST(ProfileTable, RangeCheckCatchesHandEditedIndices)
{
    EXPECT_TRUE(IsSelectionInRange(DefaultSelection()));
    // Applies one change to the defaults and reports whether the result still passes.
    auto broken = [](auto change) {
        ProfileSelection s = DefaultSelection();
        change(s);
        return IsSelectionInRange(s);
    };
    // Each change moves one index outside its range, for example Profile 8 against the 8 rows of
    // the default DVD format, or Size 28 against 28 frame sizes.
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.OutFMT = 11; }));
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.Profile = 8; }));
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.VCodec = 8; }));
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.Size = 28; }));
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.ABR = -1; }));
    EXPECT_FALSE(broken([](ProfileSelection& s) { s.ACH = 2; }));
}
