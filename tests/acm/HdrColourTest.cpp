// What the colour plan tells ffmpeg for sources of every kind of colour description, and that each
// filter chain it can give is one Debian's ffmpeg runs.

#include "HdrColour.h"

#include "AcmTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {


// Reads the plan's output arguments as flag and value pairs, e.g. {"-color_trc", "bt709",
// "-colorspace", "bt709"} gives two entries; an odd last element is skipped by the i + 1 bound,
// and a repeated flag keeps its later value.
std::map<std::string, std::string> Tags(const ColourPlan& plan)
{
    std::map<std::string, std::string> tags;
    for (size_t i = 0; i + 1 < plan.outputArgs.size(); i += 2)
        tags[plan.outputArgs[i]] = plan.outputArgs[i + 1];
    return tags;
}

// The tags expected whenever the output is labelled BT.709 in limited range, whether the source
// already was or was converted to it.
const std::map<std::string, std::string> kBt709 = {
    {"-color_primaries", "bt709"}, {"-color_trc", "bt709"}, {"-colorspace", "bt709"}, {"-color_range", "tv"}};
// The tags a PQ source keeps when it goes to 10 bits untouched.
const std::map<std::string, std::string> kHdr10 = {{"-color_primaries", "bt2020"},
                                                   {"-color_trc", "smpte2084"},
                                                   {"-colorspace", "bt2020nc"},
                                                   {"-color_range", "tv"}};

// One row of the plan table: a source description, the output depth asked for, and everything the
// plan must say for that pair.
struct Case
{
    const char* name;
    SourceColour source;
    // The output bit depth handed to PlanOutputColour; 10 must give yuv420p10le and any other
    // value yuv420p.
    int depth;
    bool toneMapped;
    bool converted; // any colour filter at all
    std::map<std::string, std::string> tags;
    // Matched as a substring of all notes joined, so one row checks one note without fixing its
    // wording.
    const char* note; // part of a note that must be there; "" for no note
};

TEST(HdrColour, PlansForEveryKindOfSource)
{
    const std::map<std::string, std::string> none;
    // toneMapped and converted differ on purpose: BT.2020 in standard range to 8 bits is filtered
    // but not tone mapped, while every 10-bit output keeps its colour without filters.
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
        // Compares the whole map, so an extra tag the row does not list fails as well as a missing
        // or wrong one.
        EXPECT_EQ(Tags(plan), c.tags);
        // Joined with newlines so that a single find covers every note the plan gave.
        std::string notes;
        for (const auto& n : plan.notes)
            notes += n + "\n";
        // An empty note string means no note at all may appear, not merely that nothing is
        // searched for.
        if (*c.note) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        } else {
            EXPECT_EQ(notes, "");
        }
        // Only converted rows reach this, and those all ask for 8 bits, so the chain must end in
        // the 8-bit format the encoder is given.
        if (c.converted)
            EXPECT_EQ(plan.filters.back(), "format=yuv420p"); // the encoder gets what it was told to expect
    }
}

// A typical HDR10 grade: a P3 display with a D65 white, 1000 cd/m2 down to 0.005, in the units
// HEVC and Matroska store (chromaticities in 1/50000, luminance in 1/10000).
AvMasteringDisplay P3Display()
{
    // Worked through: 34000/50000 is 0.68 for red x, and 10000000/10000 and 50/10000 give the 1000
    // and 0.005 cd/m2 of the grade.
    AvMasteringDisplay d;
    d.present = true;
    d.redX = {34000, 50000};
    d.redY = {16000, 50000};
    d.greenX = {13250, 50000};
    d.greenY = {34500, 50000};
    d.blueX = {7500, 50000};
    d.blueY = {3000, 50000};
    d.whiteX = {15635, 50000};
    d.whiteY = {16450, 50000};
    d.maxLuminance = {10000000, 10000};
    d.minLuminance = {50, 10000};
    return d;
}

// The same display as AV1 stores it (chromaticities in 1/65536, luminance in 1/256 and 1/16384):
// no whole number of x265's units, so rounded to the nearest, which gives back the values above.
AvMasteringDisplay P3DisplayAsAv1()
{
    // E.g. red x 44564/65536 is about 0.679994, times 50000 is 33999.6, rounded to 34000; min
    // luminance 82/16384 times 10000 is 50.05, rounded to 50.
    AvMasteringDisplay d;
    d.present = true;
    d.redX = {44564, 65536};
    d.redY = {20972, 65536};
    d.greenX = {17367, 65536};
    d.greenY = {45220, 65536};
    d.blueX = {9830, 65536};
    d.blueY = {3932, 65536};
    d.whiteX = {20493, 65536};
    d.whiteY = {21561, 65536};
    d.maxLuminance = {256000, 256};
    d.minLuminance = {82, 16384};
    return d;
}

TEST(HdrColour, Hdr10MetadataForEachEncoder)
{
    // Present, with the two figures that appear in that order after max-cll= or content-light=.
    const AvContentLight light{true, 1000, 400};
    const AvContentLight noLight;
    const AvMasteringDisplay noDisplay;
    // A zero denominator: the rows expect the whole display to be dropped while the light level
    // still goes through.
    AvMasteringDisplay unset = P3Display();
    unset.whiteY = {1, 0};
    // 50001/50000 is above 1; with no light the row expects not even hdr10=1.
    AvMasteringDisplay beyondOne = P3Display();
    beyondOne.redX = {50001, 50000};
    // x265 order is green, blue, red, white point, then max and min luminance, all as whole counts
    // of 1/50000 and 1/10000.
    const std::string x265Display =
        "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)";
    // The same display as decimals, e.g. 13250/50000 written 0.265.
    const std::string svtDisplay =
        "mastering-display=G(0.265,0.69)B(0.15,0.06)R(0.68,0.32)WP(0.3127,0.329)L(1000,0.005)";
    struct Case
    {
        const char* name;
        std::string encoder;
        AvMasteringDisplay display;
        AvContentLight light;
        std::vector<std::string> params;
    };
    // The AV1-units rows show the split: x265 gets rounded whole units, SVT-AV1 the exact binary
    // fractions such as 17367/65536 = 0.2649993896484375; a 0,0 light level is left out for both.
    const Case cases[] = {
        {"x265, both", "libx265", P3Display(), light, {"hdr10=1", x265Display, "max-cll=1000,400"}},
        {"x265, display only", "libx265", P3Display(), noLight, {"hdr10=1", x265Display}},
        {"x265, light only", "libx265", noDisplay, light, {"hdr10=1", "max-cll=1000,400"}},
        {"x265, none", "libx265", noDisplay, noLight, {}},
        {"x265, from AV1's units",
         "libx265",
         P3DisplayAsAv1(),
         noLight,
         {"hdr10=1", x265Display}},
        {"x265, an unset fraction", "libx265", unset, light, {"hdr10=1", "max-cll=1000,400"}},
        {"x265, a chromaticity beyond 1", "libx265", beyondOne, noLight, {}},
        {"x265, a light level of 0,0 is not known", "libx265", noDisplay, {true, 0, 0}, {}},
        {"x265, one figure known", "libx265", noDisplay, {true, 0, 350}, {"hdr10=1", "max-cll=0,350"}},
        {"SVT-AV1, a light level of 0,0 is not known", "libsvtav1", P3Display(), {true, 0, 0}, {svtDisplay}},
        {"SVT-AV1, both", "libsvtav1", P3Display(), light, {svtDisplay, "content-light=1000,400"}},
        {"SVT-AV1, display only", "libsvtav1", P3Display(), noLight, {svtDisplay}},
        {"SVT-AV1, light only", "libsvtav1", noDisplay, light, {"content-light=1000,400"}},
        {"SVT-AV1, none", "libsvtav1", noDisplay, noLight, {}},
        {"SVT-AV1, from AV1's units",
         "libsvtav1",
         P3DisplayAsAv1(),
         noLight,
         {"mastering-display=G(0.2649993896484375,0.69000244140625)B(0.149993896484375,0.05999755859375)"
          "R(0.67999267578125,0.32000732421875)WP(0.3126983642578125,0.3289947509765625)L(1000,0.0050048828125)"}},
        {"x264 takes none", "libx264", P3Display(), light, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as whole vectors, so the order of the parameters matters too.
        EXPECT_EQ(Hdr10EncoderParams(c.encoder, c.display, c.light), c.params);
    }
}

// Every chain the plan can build, run by ffmpeg on a 10-bit picture: a name zscale does not know, or
// a format the tone curve cannot take, fails here rather than in a user's conversion.
TEST(HdrColour, EveryFilterChainRunsInFfmpeg)
{
    // Every source here needs a chain at 8 bits, covering PQ, HLG, a missing transfer,
    // constant-luminance and ICtCp matrices and non-BT.2020 tags.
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
        // The chain starts by making the test picture 10-bit, as a decoded HDR source would be,
        // before the plan's filters see it.
        std::string chain = "format=yuv420p10le";
        for (const auto& f : plan.filters)
            chain += "," + f;
        SCOPED_TRACE(chain);
        // 64x48 at 5 frames per second for 0.4 s gives two frames, enough for every filter to open
        // and run.
        std::vector<std::string> a = {acmtest::Ffmpeg(), "-nostdin", "-v",   "error", "-f", "lavfi", "-i",
                                      "testsrc=size=64x48:rate=5:duration=0.4",   "-vf",  chain};
        // The plan's tag flags go in too, so ffmpeg must also accept each value it names.
        a.insert(a.end(), plan.outputArgs.begin(), plan.outputArgs.end());
        // The null muxer throws the frames away; only ffmpeg's exit status is checked.
        a.insert(a.end(), {"-f", "null", "-"});
        const auto r = acmtest::Run(a, 60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

} // namespace
