// What the colour plan tells ffmpeg for sources of every kind of colour description, and that each
// filter chain it can give is one Debian's ffmpeg runs.

#include "HdrColour.h"

#include "AcmTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {


std::map<std::string, std::string> Tags(const ColourPlan& plan)
{
    std::map<std::string, std::string> tags;
    for (size_t i = 0; i + 1 < plan.outputArgs.size(); i += 2)
        tags[plan.outputArgs[i]] = plan.outputArgs[i + 1];
    return tags;
}

const std::map<std::string, std::string> kBt709 = {
    {"-color_primaries", "bt709"}, {"-color_trc", "bt709"}, {"-colorspace", "bt709"}, {"-color_range", "tv"}};
const std::map<std::string, std::string> kHdr10 = {{"-color_primaries", "bt2020"},
                                                   {"-color_trc", "smpte2084"},
                                                   {"-colorspace", "bt2020nc"},
                                                   {"-color_range", "tv"}};

struct Case
{
    const char* name;
    SourceColour source;
    int depth;
    bool toneMapped;
    bool converted; // any colour filter at all
    std::map<std::string, std::string> tags;
    const char* note; // part of a note that must be there; "" for no note
};

TEST(HdrColour, PlansForEveryKindOfSource)
{
    const std::map<std::string, std::string> none;
    const Case cases[] = {
        {"PQ to 8 bits", {"bt2020", "smpte2084", "bt2020nc", "tv", 10}, 8, true, true, kBt709, "HDR (PQ)"},
        {"HLG to 8 bits", {"bt2020", "arib-std-b67", "bt2020nc", "tv", 10}, 8, true, true, kBt709, "HDR (HLG)"},
        {"PQ naming only its transfer", {"", "smpte2084", "unknown", "", 10}, 8, true, true, kBt709, "HDR (PQ)"},
        {"BT.2020 without a transfer", {"bt2020", "", "bt2020nc", "tv", 10}, 8, true, true, kBt709, "names no transfer"},
        {"untagged 10-bit", {"", "", "", "", 10}, 8, false, false, none, "carries no colour tags"},
        {"untagged 8-bit", {"unknown", "unknown", "unknown", "", 8}, 8, false, false, none, ""},
        {"untagged 10-bit to 10 bits: nothing converted, nothing to say", {"", "", "", "", 10}, 10, false, false, none,
         ""},
        {"BT.709", {"bt709", "bt709", "bt709", "tv", 8}, 8, false, false, kBt709, ""},
        {"PAL SD keeps its tags",
         {"bt470bg", "smpte170m", "bt470bg", "tv", 8},
         8,
         false,
         false,
         {{"-color_primaries", "bt470bg"}, {"-color_trc", "smpte170m"}, {"-colorspace", "bt470bg"}, {"-color_range", "tv"}},
         ""},
        {"BT.2020 standard range to 8 bits", {"bt2020", "bt2020-10", "bt2020nc", "tv", 10}, 8, false, true, kBt709, ""},
        {"PQ to 10 bits", {"bt2020", "smpte2084", "bt2020nc", "tv", 10}, 10, false, false, kHdr10, ""},
        {"HLG to 10 bits",
         {"bt2020", "arib-std-b67", "bt2020nc", "", 10},
         10,
         false,
         false,
         {{"-color_primaries", "bt2020"}, {"-color_trc", "arib-std-b67"}, {"-colorspace", "bt2020nc"}},
         ""},
        {"BT.2020 without a transfer to 10 bits", {"bt2020", "", "bt2020nc", "tv", 10}, 10, false, false, kHdr10,
         "names no transfer"},
        {"8-bit BT.709 to 10 bits", {"bt709", "bt709", "bt709", "tv", 8}, 10, false, false, kBt709, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColourPlan plan = PlanOutputColour(c.source, c.depth);
        EXPECT_EQ(plan.toneMapped, c.toneMapped);
        EXPECT_EQ(!plan.filters.empty(), c.converted);
        EXPECT_EQ(plan.pixFmt, c.depth == 10 ? "yuv420p10le" : "yuv420p");
        EXPECT_EQ(Tags(plan), c.tags);
        std::string notes;
        for (const auto& n : plan.notes)
            notes += n + "\n";
        if (*c.note) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        } else {
            EXPECT_EQ(notes, "");
        }
        if (c.converted)
            EXPECT_EQ(plan.filters.back(), "format=yuv420p"); // the encoder gets what it was told to expect
    }
}

// Every chain the plan can build, run by ffmpeg on a 10-bit picture: a name zscale does not know, or
// a format the tone curve cannot take, fails here rather than in a user's conversion.
TEST(HdrColour, EveryFilterChainRunsInFfmpeg)
{
    const SourceColour sources[] = {
        {"bt2020", "smpte2084", "bt2020nc", "tv", 10}, {"bt2020", "arib-std-b67", "bt2020nc", "pc", 10},
        {"", "smpte2084", "", "", 10},                 {"bt2020", "", "bt2020c", "", 10},
        {"bt2020", "bt2020-10", "bt2020nc", "tv", 10}, {"bt2020", "gamma28", "fcc", "tv", 10},
        {"bt2020", "smpte2084", "ictcp", "tv", 10},    {"bt2020", "bt2020-10", "ictcp", "tv", 10},
        {"bt2020", "bt2020-12", "bt2020c", "tv", 10},  {"smpte432", "smpte2084", "smpte240m", "tv", 10},
    };
    for (const SourceColour& s : sources) {
        const ColourPlan plan = PlanOutputColour(s, 8);
        ASSERT_FALSE(plan.filters.empty());
        std::string chain = "format=yuv420p10le";
        for (const auto& f : plan.filters)
            chain += "," + f;
        SCOPED_TRACE(chain);
        std::vector<std::string> a = {acmtest::Ffmpeg(), "-nostdin", "-v",   "error", "-f", "lavfi", "-i",
                                      "testsrc=size=64x48:rate=5:duration=0.4",   "-vf",  chain};
        a.insert(a.end(), plan.outputArgs.begin(), plan.outputArgs.end());
        a.insert(a.end(), {"-f", "null", "-"});
        const auto r = acmtest::Run(a, 60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

} // namespace
