/*
 * Table-driven tests pin down how BatchFileName builds a name, how BatchPatternHasPlaceholder
 * accepts a pattern, how BatchSeriesFromFile turns a path into a series, and how far
 * LastNumberInSeries walks. A name is the text before the first "(", the number zero-padded to the
 * asked width, then the text after the three characters that start at that "(". Each series case
 * also feeds the series it gets back into BatchFileName, which must rebuild the same path. The
 * series-run test supplies its own existence check through a set of names, so no file system is
 * touched.
 */
#include "mediatools/BatchNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>

namespace {

// One row of the name table: the gtest case name, the pattern, the number, the asked width and the
// exact name expected.
struct NameCase
{
    const char* label;
    const char* pattern;
    long long n;
    int digitCount;
    const char* expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

class BatchName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(BatchName, IsPrefixNumberAndTextAfterThreeCharacterPlaceholder)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(BatchFileName(c.pattern, c.n, c.digitCount), c.expected);
}

// The placeholder is always three characters from the "(": in "file(**).avi" the replaced part is
// "(**", so ")" survives. Widths outside 1..10 fall back to 1, and a number wider than its width
// is never cut.
const NameCase kNames[] = {
    {"HintExampleWithTwoDigits", "/home/me/cam/clip(*).mpg", 7, 2, "/home/me/cam/clip07.mpg"},
    {"PlaceholderAtTheStart", "(*).avi", 3, 2, "03.avi"},
    {"LongerPlaceholderKeepsItsRest", "file(**).avi", 5, 2, "file05).avi"},
    {"OneDigitMeansNoPadding", "a(*)b", 12, 1, "a12b"},
    {"LongerNumberIsNotCut", "a(*)b", 1234, 3, "a1234b"},
    {"TenDigits", "x(*)", 42, 10, "x0000000042"},
    {"ZeroIsPaddedToo", "x(*).mp4", 0, 3, "x000.mp4"},
    {"DigitCountZeroActsLikeOne", "x(*)", 7, 0, "x7"},
    {"DigitCountElevenActsLikeOne", "x(*)", 7, 11, "x7"},
    {"OnlyFirstParenthesisCounts", "a(*)b(*)c", 4, 2, "a04b(*)c"},
    {"PlaceholderCutShortByTheEnd", "clip(*", 9, 2, "clip09"},
    {"UnicodeAroundThePlaceholder", "/tmp/f\xc3\xa9te(*).mkv", 2, 2, "/tmp/f\xc3\xa9te02.mkv"},
};

INSTANTIATE_TEST_SUITE_P(Table, BatchName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BatchPattern, NeedsBothParentheses)
{
    EXPECT_TRUE(BatchPatternHasPlaceholder("clip(*).mpg"));
    // Both parentheses are required, but their order is not checked, so ")x(" counts as a
    // placeholder.
    EXPECT_TRUE(BatchPatternHasPlaceholder(")x("));
    EXPECT_FALSE(BatchPatternHasPlaceholder(""));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip*.mpg"));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip(*.mpg"));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip*).mpg"));
}

struct SeriesCase
{
    const char* label;
    const char* path;
    // std::nullopt means the path must be refused as a series.
    std::optional<BatchSeries> expected;
};

void PrintTo(const SeriesCase& c, std::ostream* os)
{
    *os << c.label;
}

class SeriesFromFile : public ::testing::TestWithParam<SeriesCase>
{
};

TEST_P(SeriesFromFile, TakesTheLastNumberOfTheName)
{
    const SeriesCase& c = GetParam();
    const std::optional<BatchSeries> got = BatchSeriesFromFile(c.path);
    // ASSERT stops the test here, so the later dereferences only run when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got)
        return;
    EXPECT_EQ(got->pattern, c.expected->pattern);
    EXPECT_EQ(got->number, c.expected->number);
    EXPECT_EQ(got->digitCount, c.expected->digitCount);
    // The pattern names the chosen file again.
    EXPECT_EQ(BatchFileName(got->pattern, got->number, got->digitCount), c.path);
}

// The digits must be the last run in the file name and must come before any "(", because
// BatchFileName replaces at the first "(" and could not name the file again. Runs of 11 digits, or
// values above 2147483647, are refused.
const SeriesCase kSeries[] = {
    {"PaddedNumber", "/home/me/cam/clip07.mpg", BatchSeries{"/home/me/cam/clip(*).mpg", 7, 2}},
    {"LastRunOfTheName", "/v/take2_0012.avi", BatchSeries{"/v/take2_(*).avi", 12, 4}},
    {"ExtensionDigitsAreNotTheNumber", "/v/clip7.mp4", BatchSeries{"/v/clip(*).mp4", 7, 1}},
    {"OnlyTheExtensionHasDigits", "/v/clip.3gp", std::nullopt},
    {"FolderDigitsAreNotTheName", "/v/2024/clip.avi", std::nullopt},
    {"NoDigits", "clip.avi", std::nullopt},
    {"ParenthesisBeforeTheNumber", "/v/old (copy)/clip01.avi", std::nullopt},
    {"ParenthesisAfterTheNumberIsFine", "/v/clip01(a).avi", BatchSeries{"/v/clip(*)(a).avi", 1, 2}},
    {"WiderThanTheDialogAllows", "/v/x12345678901.avi", std::nullopt},
    {"AboveIntRange", "/v/x9999999999.avi", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, SeriesFromFile, ::testing::ValuesIn(kSeries),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BatchSeriesRun, EndsBeforeTheFirstMissingNameOrAtTheLimit)
{
    const BatchSeries series{"/c/clip(*).avi", 3, 2};
    const std::set<std::string> files{"/c/clip03.avi", "/c/clip04.avi", "/c/clip05.avi", "/c/clip07.avi"};
    const auto exists = [&](const std::string& name) { return files.count(name) > 0; };
    // Starting at 3 with 03, 04 and 05 present and 06 missing gives 5. A limit of 1 stops one step
    // past the start, at 4. Starting at 7 with no 08 gives 7 back.
    EXPECT_EQ(LastNumberInSeries(series, 100, exists), 5);
    EXPECT_EQ(LastNumberInSeries(series, 1, exists), 4);
    EXPECT_EQ(LastNumberInSeries({"/c/clip(*).avi", 7, 2}, 100, exists), 7);
}

} // namespace
