// zemconvert's progress lines on a terminal, with a clock the test moves.
#include "ProgressBoard.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

// What the terminal shows last: the text after the last "clear below" sequence.
std::string lastScreen(const std::string& out)
{
    const std::size_t at = out.rfind("\x1b[J");
    return at == std::string::npos ? out : out.substr(at + 3);
}

} // namespace

TEST(ProgressBoard, BarsAndTotalSayTheTimeLeft)
{
    std::ostringstream out;
    std::ostringstream err;
    double now = 0;
    ProgressBoard board(out, err, true, 2, 3, [&] { return now; });
    ProgressBoard::Slot* a = board.slot(0);
    board.start(a, "a.mp4");
    ProgressBoard::callback(0, a);
    // Nothing to say yet in the first seconds.
    now = 1;
    ProgressBoard::callback(1, a);
    EXPECT_EQ(lastScreen(out.str()).find("left"), std::string::npos) << lastScreen(out.str());

    for (int p = 2; p <= 50; ++p) {
        now = p;
        ProgressBoard::callback(p, a);
    }
    const std::string screen = lastScreen(out.str());
    EXPECT_TRUE(std::regex_search(screen, std::regex("\\] +50% \u00b7 0:(49|5[0-2]) left a\\.mp4\n"))) << screen;
    // One file of three half done at 1 %/s: a sixth of the run, the rest at a third of a percent a second.
    EXPECT_TRUE(std::regex_search(screen, std::regex("\nTotal 16% \u00b7 4:[0-9][0-9] left \u2014 file 1 of 3\n$")))
        << screen;

    // A second file beside it: both numbers in the total.
    board.start(board.slot(1), "b.mp4");
    EXPECT_NE(lastScreen(out.str()).find("\u2014 files 1, 2 of 3\n"), std::string::npos) << lastScreen(out.str());
    board.finish(a);
    EXPECT_NE(lastScreen(out.str()).find("\u2014 file 2 of 3\n"), std::string::npos) << lastScreen(out.str());
}

TEST(ProgressBoard, OneFileHasNoTotalAndPlainOutputNoTimes)
{
    std::ostringstream out;
    std::ostringstream err;
    double now = 0;
    ProgressBoard terminal(out, err, true, 1, 1, [&] { return now; });
    terminal.start(terminal.slot(0), "a.mp4");
    for (int p = 1; p <= 20; ++p) {
        now = p;
        ProgressBoard::callback(p, terminal.slot(0));
    }
    EXPECT_NE(lastScreen(out.str()).find("20% \u00b7 1:"), std::string::npos) << lastScreen(out.str());
    EXPECT_EQ(out.str().find("Total"), std::string::npos);

    std::ostringstream lines;
    ProgressBoard plain(lines, err, false, 1, 2, [&] { return now; });
    plain.start(plain.slot(0), "a.mp4");
    for (int p = 1; p <= 20; ++p) {
        now = 20 + p;
        ProgressBoard::callback(p, plain.slot(0));
    }
    EXPECT_EQ(lines.str().find("left"), std::string::npos);
    EXPECT_NE(lines.str().find("a.mp4: 20%\n"), std::string::npos);
}
