#include "HdrColour.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace {

bool Known(const std::string& name)
{
    return !name.empty() && name != "unknown" && name != "unspecified" && name != "reserved";
}

template <size_t N>
bool OneOf(const std::string& name, const std::array<const char*, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// zscale spells a few of libavutil's names differently or lacks them (FCC, SMPTE 240M), and cannot
// pair the BT.2020 constant-luminance matrix with an HDR transfer nor ICtCp with a standard one; those
// rare files are read with the matrix HDR sources nearly always use.
std::string ZscaleMatrix(const std::string& matrix, const std::string& transfer)
{
    static constexpr std::array<const char*, 8> kSame = {"bt709",    "bt470bg", "smpte170m",         "ycgco",
                                                         "bt2020nc", "bt2020c", "chroma-derived-nc", "chroma-derived-c"};
    if (matrix == "ictcp" && IsHdrTransfer(transfer))
        return matrix;
    if (matrix == "bt2020c" && IsHdrTransfer(transfer))
        return "bt2020nc";
    return OneOf(matrix, kSame) ? matrix : "bt2020nc";
}

std::string ZscalePrimaries(const std::string& primaries)
{
    static constexpr std::array<const char*, 10> kSame = {"bt709",   "bt470m",   "bt470bg",  "smpte170m", "smpte240m",
                                                          "film",    "bt2020",   "smpte428", "smpte431",  "smpte432"};
    return OneOf(primaries, kSame) ? primaries : "bt2020";
}

// SDR curves zscale lacks are close enough to BT.709's for a change of gamut.
std::string ZscaleTransfer(const std::string& transfer)
{
    static constexpr std::array<const char*, 11> kSame = {
        "bt709",        "smpte170m",    "bt2020-10",    "bt2020-12", "linear",      "log100",
        "log316",       "iec61966-2-4", "iec61966-2-1", "smpte2084", "arib-std-b67"};
    return OneOf(transfer, kSame) ? transfer : "bt709";
}

std::string ZscaleRange(const std::string& range)
{
    return range == "pc" ? "pc" : "tv";
}

// What zscale reads the source as: named outright rather than left to the frames, since a source
// whose tags were assumed carries none for zscale to read.
// Its output keeps the source's primaries, named too: zscale would otherwise take the frames' own,
// which an untagged source leaves unknown, and find no way from them to BT.709.
std::string ZscaleToLinear(const SourceColour& c)
{
    const std::string primaries = ZscalePrimaries(c.primaries);
    return "zscale=tin=" + ZscaleTransfer(c.transfer) + ":pin=" + primaries + ":min=" + ZscaleMatrix(c.matrix, c.transfer) +
           ":rin=" + ZscaleRange(c.range) + ":t=linear:npl=100:p=" + primaries;
}

void AppendTag(std::vector<std::string>& args, const char* option, const std::string& value)
{
    if (Known(value))
        args.insert(args.end(), {option, value});
}

void TagAsBt709(ColourPlan& plan)
{
    plan.outputArgs = {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"};
}

void TagAsSource(ColourPlan& plan, const SourceColour& c)
{
    AppendTag(plan.outputArgs, "-color_primaries", c.primaries);
    AppendTag(plan.outputArgs, "-color_trc", c.transfer);
    AppendTag(plan.outputArgs, "-colorspace", c.matrix);
    AppendTag(plan.outputArgs, "-color_range", c.range);
}

std::string TransferName(const std::string& transfer)
{
    return transfer == "smpte2084" ? "PQ" : "HLG";
}

// Fills in what a source that says too little most likely is, with a note saying what was taken.
SourceColour Completed(const SourceColour& source, int outputDepth, std::vector<std::string>& notes)
{
    SourceColour c = source;
    const bool wideGamut = c.primaries == "bt2020" || c.matrix == "bt2020nc" || c.matrix == "bt2020c";
    if (IsHdrTransfer(c.transfer)) {
        // HDR10 and HLG are BT.2020 by definition; a file that names only the transfer means that.
        if (!Known(c.primaries))
            c.primaries = "bt2020";
        if (!Known(c.matrix))
            c.matrix = "bt2020nc";
    } else if (!Known(c.transfer) && wideGamut && c.bitDepth >= 10) {
        // 10-bit BT.2020 video without a transfer is, in practice, HDR10 whose transfer tag was lost.
        c.transfer = "smpte2084";
        if (!Known(c.primaries))
            c.primaries = "bt2020";
        if (!Known(c.matrix))
            c.matrix = "bt2020nc";
        notes.push_back("the source is tagged BT.2020 but names no transfer; taken as HDR (PQ)");
    } else if (!Known(c.primaries) && !Known(c.transfer) && !Known(c.matrix) && c.bitDepth >= 10 && outputDepth < 10) {
        // Nothing in the file tells HDR from the many 10-bit standard-range recordings; guessing HDR
        // would darken those, so the picture is taken as what players show for an untagged file.
        notes.push_back("the source's 10-bit video carries no colour tags; converted as standard range "
                        "(an HDR source without tags cannot be told apart and is not tone-mapped)");
    }
    return c;
}

} // namespace

ColourPlan PlanOutputColour(const SourceColour& source, int outputDepth)
{
    ColourPlan plan;
    const SourceColour c = Completed(source, outputDepth, plan.notes);
    if (outputDepth >= 10) {
        plan.pixFmt = "yuv420p10le";
        TagAsSource(plan, c);
        return plan;
    }
    plan.pixFmt = "yuv420p";
    if (IsHdrTransfer(c.transfer)) {
        // Linear light at 100 nits per unit, the gamut narrowed to BT.709 while still linear, then
        // Hable's curve, which keeps the highlights' detail; desat=0 keeps bright colours from
        // turning grey.
        plan.filters = {ZscaleToLinear(c), "format=gbrpf32le", "zscale=p=bt709",
                        "tonemap=tonemap=hable:desat=0", "zscale=t=bt709:m=bt709:r=tv", "format=yuv420p"};
        plan.toneMapped = true;
        plan.notes.push_back("HDR (" + TransferName(c.transfer) + ") source tone-mapped to BT.709");
        TagAsBt709(plan);
        return plan;
    }
    if (c.primaries == "bt2020") {
        // A wide-gamut standard-range source: its colours mapped into BT.709, no tone curve needed.
        plan.filters = {ZscaleToLinear(c), "format=gbrpf32le", "zscale=p=bt709",
                        "zscale=t=bt709:m=bt709:r=tv", "format=yuv420p"};
        TagAsBt709(plan);
        return plan;
    }
    TagAsSource(plan, c);
    return plan;
}

namespace {

bool Valid(const AvFraction& f, bool atMostOne)
{
    return f.den > 0 && f.num >= 0 && (!atMostOne || f.num <= f.den);
}

bool Valid(const AvMasteringDisplay& d)
{
    const std::array<const AvFraction*, 8> chroma = {&d.greenX, &d.greenY, &d.blueX, &d.blueY,
                                                      &d.redX,   &d.redY,   &d.whiteX, &d.whiteY};
    return d.present && std::all_of(chroma.begin(), chroma.end(), [](const AvFraction* f) { return Valid(*f, true); }) &&
           Valid(d.maxLuminance, false) && Valid(d.minLuminance, false);
}

// x265's fixed units: the fraction times `scale`, rounded to the nearest whole unit.
std::string Units(const AvFraction& f, int64_t scale)
{
    const int64_t twice = 2 * static_cast<int64_t>(f.num) * scale;
    return std::to_string((twice + f.den) / (2 * static_cast<int64_t>(f.den)));
}

// SVT-AV1 reads decimals (chromaticities as they are, luminance in cd/m2): the fraction's shortest
// decimal that reads back as the same number.
std::string Decimal(const AvFraction& f)
{
    char text[64];
    const double value = static_cast<double>(f.num) / static_cast<double>(f.den);
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

// "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)", the order both encoders take, each value written by `number`.
template <typename Number>
std::string DisplayText(const AvMasteringDisplay& d, Number number, int64_t chromaScale, int64_t luminanceScale)
{
    auto pair = [&](const AvFraction& x, const AvFraction& y, int64_t scale) {
        return "(" + number(x, scale) + "," + number(y, scale) + ")";
    };
    return "G" + pair(d.greenX, d.greenY, chromaScale) + "B" + pair(d.blueX, d.blueY, chromaScale) + "R" +
           pair(d.redX, d.redY, chromaScale) + "WP" + pair(d.whiteX, d.whiteY, chromaScale) + "L" +
           pair(d.maxLuminance, d.minLuminance, luminanceScale);
}

} // namespace

std::vector<std::string> Hdr10EncoderParams(const std::string& encoder, const AvMasteringDisplay& display,
                                            const AvContentLight& light)
{
    std::vector<std::string> params;
    const bool hasDisplay = Valid(display);
    // 0 stands for "not known" in both figures (x265 writes 0,0 beside a display given without them).
    const bool hasLight = light.present && (light.maxCll > 0 || light.maxFall > 0);
    const std::string cll = std::to_string(light.maxCll) + "," + std::to_string(light.maxFall);
    if (encoder == "libx265") {
        if (!hasDisplay && !hasLight)
            return params;
        // x265 writes the metadata's SEI only with its HDR10 signalling on.
        params.push_back("hdr10=1");
        if (hasDisplay)
            params.push_back("master-display=" + DisplayText(display, Units, 50000, 10000));
        if (hasLight)
            params.push_back("max-cll=" + cll);
    } else if (encoder == "libsvtav1") {
        if (hasDisplay)
            params.push_back("mastering-display=" +
                             DisplayText(display, [](const AvFraction& f, int64_t) { return Decimal(f); }, 1, 1));
        if (hasLight)
            params.push_back("content-light=" + cll);
    }
    return params;
}
