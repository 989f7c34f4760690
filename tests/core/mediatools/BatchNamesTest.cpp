#include "mediatools/BatchNames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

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
    EXPECT_TRUE(BatchPatternHasPlaceholder(")x("));
    EXPECT_FALSE(BatchPatternHasPlaceholder(""));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip*.mpg"));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip(*.mpg"));
    EXPECT_FALSE(BatchPatternHasPlaceholder("clip*).mpg"));
}

} // namespace
