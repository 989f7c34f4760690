/*
 * Checks the watch-page parser two ways for each case: DownloadUrlFromPage on the whole page, and
 * a WatchPageReader fed one byte at a time whose marker line goes through ExtractWatchPageValues
 * and then BuildDownloadUrl. Both paths must give the same expected address, or both must refuse,
 * so line splitting cannot depend on how the page arrives. The cases fix the line-length limit,
 * CRLF handling, zero bytes, first-marker-wins, case-sensitive names, how the t key is searched
 * for, and values copied verbatim. A separate test bounds the built address by kDownloadUrlSize.
 */
#include "download/WatchPage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string kMarker = "var swfArgs = {\"video_id\": \"abc\", \"l\": 12, \"t\": \"xyz\", \"hl\": \"en\"};";
// The host:81 part comes from the host argument each case passes in.
const std::string kFound = "http://host:81/get_video.php?video_id=abc&t=xyz";

struct PageCase
{
    const char* name;
    std::string page;
    std::string expected; // empty: the page is refused
};

// Pads start with 'a' to exactly chars characters in all; chars must be at least start.size().
std::string lineOf(std::size_t chars, const std::string& start = {})
{
    return start + std::string(chars - start.size(), 'a');
}

// Lets gtest print a failing case by its name rather than by its page bytes.
std::ostream& operator<<(std::ostream& os, const PageCase& c)
{
    return os << c.name;
}

class WatchPageTest : public testing::TestWithParam<PageCase>
{
};

TEST_P(WatchPageTest, PageGivesAddressOrNothing)
{
    const PageCase& c = GetParam();
    const auto whole = DownloadUrlFromPage(c.page, "host:81");
    // value_or("") turns a refusal into the empty string, which matches an empty expected.
    EXPECT_EQ(whole.value_or(""), c.expected);

    // The network hands the page over in arbitrary chunks; the lines must not depend on them.
    WatchPageReader reader;
    // One-byte pieces are the worst possible chunking: every line ending and every zero byte falls
    // on a piece boundary.
    for (char ch : c.page)
        reader.feed(std::string_view(&ch, 1));
    std::string bytewise;
    // finish() is called after the last feed; only State::Found goes on to extraction, and both
    // extraction and building can still refuse.
    if (reader.finish() == WatchPageReader::State::Found)
        if (auto values = ExtractWatchPageValues(reader.markerLine()))
            bytewise = BuildDownloadUrl("host:81", *values).value_or("");
    EXPECT_EQ(bytewise, c.expected);
}

// The 4095 case is found and the 4096 case refused, so a marker line, counted without its line
// feed, must stay under 4096 characters; carriage returns inside a line do not count towards that.
// In FmtBeforeTokenKey the t key is matched at the end of "fmt", giving 34. In
// SearchResumesTwoAfterAT the "tt" key is passed over for the real t. The s suffix keeps the
// embedded zero byte in the std::string.
INSTANTIATE_TEST_SUITE_P(
    Pages, WatchPageTest,
    testing::Values(PageCase{"LfLines", "<html>\n" + kMarker + "\n</html>\n", kFound},
                    PageCase{"CrLfLinesLikeLf", "<html>\r\n" + kMarker + "\r\n</html>\r\n", kFound},
                    PageCase{"CarriageReturnsInsideLineAreNotCounted",
                             lineOf(4000, kMarker) + std::string(200, '\r') + "\n", kFound},
                    PageCase{"MarkerLineOf4095CharsFound", lineOf(4095, kMarker) + "\n", kFound},
                    PageCase{"MarkerLineOf4096CharsRefused", lineOf(4096, kMarker) + "\n", ""},
                    PageCase{"LongLineBeforeMarkerRefusesPage", lineOf(4096) + "\n" + kMarker + "\n", ""},
                    PageCase{"LongLineAfterMarkerIsNeverRead", kMarker + "\n" + lineOf(5000) + "\n", kFound},
                    PageCase{"MarkerOnLastLineWithoutLineFeedNotFound", "<html>\n" + kMarker, ""},
                    PageCase{"ZeroByteDropsRestOfPieceAndItsLineFeed",
                             "var swfArgs\0ignored\n"s + "{\"video_id\": \"abc\", \"t\": \"xyz\"}\n", kFound},
                    PageCase{"FirstOfTwoMarkerLinesUsed",
                             kMarker + "\nswfArgs {\"video_id\": \"second\", \"t\": \"two\"}\n", kFound},
                    PageCase{"MarkerInCapitalsIsNoMarker", "SWFARGS {\"video_id\": \"abc\", \"t\": \"xyz\"}\n", ""},
                    PageCase{"KeyInCapitalsIsNoKey", "swfArgs {\"VIDEO_ID\": \"abc\", \"t\": \"xyz\"}\n", ""},
                    PageCase{"FmtBeforeTokenKeyGivesItsValue",
                             "swfArgs {\"video_id\": \"abc\", \"fmt\": \"34\", \"t\": \"xyz\"}\n",
                             "http://host:81/get_video.php?video_id=abc&t=34"},
                    PageCase{"SearchResumesTwoAfterAT",
                             "swfArgs {\"video_id\": \"abc\", \"tt\": \"no\", \"t\": \"yes\"}\n",
                             "http://host:81/get_video.php?video_id=abc&t=yes"},
                    PageCase{"ValuesCopiedUnescaped", "swfArgs {\"video_id\": \"a&b c\", \"t\": \"%2F/?\"}\n",
                             "http://host:81/get_video.php?video_id=a&b c&t=%2F/?"},
                    PageCase{"NoVideoIdKey", "swfArgs {\"id\": \"abc\", \"t\": \"xyz\"}\n", ""},
                    PageCase{"NoQuoteAfterVideoId", "swfArgs {\"video_id\": 12, t: 3}\n", ""},
                    PageCase{"NoClosingQuoteOfVideoId", "swfArgs {\"video_id\": \"abc}\n", ""},
                    PageCase{"VideoIdKeyAtEndOfLine", "swfArgs video_id\n", ""},
                    PageCase{"NoTokenKeyAfterVideoId", "swfArgs {\"t\": \"xyz\", \"video_id\": \"abc\"}\n", ""},
                    PageCase{"NoQuoteAfterTokenColon", "swfArgs {\"video_id\": \"abc\", \"t\": 5}\n", ""},
                    PageCase{"NoClosingQuoteOfToken", "swfArgs {\"video_id\": \"abc\", \"t\": \"xyz}\n", ""},
                    PageCase{"EmptyPage", "", ""}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// prefix is the address built with host h and two empty values; room is what is left so the whole
// address is kDownloadUrlSize − 1 characters, leaving one byte for the terminator.
TEST(DownloadUrlTest, AddressMustFitTheBufferWithItsTerminator)
{
    const std::string prefix = "http://h/get_video.php?video_id=&t=";
    const std::size_t room = kDownloadUrlSize - 1 - prefix.size();
    const auto fits = BuildDownloadUrl("h", {std::string(room, 'i'), ""});
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), kDownloadUrlSize - 1);
    // One more token character goes past that limit and is refused; a 100000-character token is
    // refused outright.
    EXPECT_FALSE(BuildDownloadUrl("h", {std::string(room, 'i'), "t"}));
    EXPECT_FALSE(BuildDownloadUrl("h", {"abc", std::string(100000, 't')}));
}

} // namespace
