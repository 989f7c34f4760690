/*
 * Checks that ParseEncoderInfoLine reads the five labelled integers of an encoder info line in
 * order and returns how many it stored, leaving later fields untouched, and that
 * FormatEncoderInfoLine prints a line it can read back.
 */
#include "engine/MediaProbe.h"

#include <gtest/gtest.h>

namespace {

struct InfoCase
{
    const char* name;
    const char* text;
    int fields;
    EncoderInfo expected; // fields not read keep -1
};

class EncoderInfoLineTest : public ::testing::TestWithParam<InfoCase>
{
};

TEST_P(EncoderInfoLineTest, ReadsTheFieldsItReaches)
{
    const InfoCase& c = GetParam();
    // Every field starts at -1, so each row's expected value shows exactly which fields the parser
    // wrote; for "Duration:5 Width:640 Heig" only the first two change and the result is 2.
    EncoderInfo info{-1, -1, -1, -1, -1};
    EXPECT_EQ(ParseEncoderInfoLine(c.text, &info), c.fields);
    EXPECT_EQ(info, c.expected);
}

// The lambda makes each row's name the test's suffix, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(
    Lines, EncoderInfoLineTest,
    ::testing::Values(
        InfoCase{"WholeLineWithMoreOutput",
                 "Duration:61 Width:320 Height:240 Video:1 Audio:2\nacm: done",
                 5,
                 {61, 320, 240, 1, 2}},
        InfoCase{"CutLineKeepsWhatWasRead", "Duration:5 Width:640 Heig", 2, {5, 640, -1, -1, -1}},
        InfoCase{
            "BlanksAndSignsAsScanfReadsThem", "Duration: -3\tWidth:+4Height:\n5 Video:0  Audio:7", 5, {-3, 4, 5, 0, 7}},
        InfoCase{"IntLimitsRead", "Duration:2147483647 Width:-2147483648", 2, {2147483647, -2147483648, -1, -1, -1}},
        // A number past int (scanf's result would be undefined) stops the reading before its field.
        InfoCase{"NumberPastIntStops", "Duration:2147483648 Width:1", 0, {-1, -1, -1, -1, -1}},
        InfoCase{"LaterNumberPastIntStops", "Duration:9 Width:-99999999999 Height:1", 1, {9, -1, -1, -1, -1}},
        InfoCase{"LeadingBlankIsNoLine", " Duration:9", 0, {-1, -1, -1, -1, -1}},
        InfoCase{"OtherOutput", "acm: cannot read 'x'", 0, {-1, -1, -1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncoderInfoLine, PrintedLineReadsBack)
{
    const EncoderInfo printed{359999, 1920, 1080, 1, 3};
    const std::string line = FormatEncoderInfoLine(printed);
    EXPECT_EQ(line, "Duration:359999 Width:1920 Height:1080 Video:1 Audio:3\n");
    // `read` is not preset to -1, so the final equality holds only if all five fields were
    // written.
    EncoderInfo read;
    EXPECT_EQ(ParseEncoderInfoLine(line, &read), 5);
    EXPECT_EQ(read, printed);
}

} // namespace
