/*
 * Turns the ordered options of a legacy command into one LegacySettings, and reads the dialect's
 * numbers, times and bit rates. ApplyLegacyOptions hands each option to the target, video, audio
 * and stream groups in turn, and a group answers NotMine to pass it on. Whatever no group claims
 * goes to the metadata list or the quality map by name. A group either writes its field or fails
 * with BadValue, where the caller words the message, or with Refused, where the group wrote it.
 * The first failure ends the walk; otherwise a later option overwrites an earlier one, and -target
 * clears what came before it.
 */
#include "LegacyOptions.h"

#include "ContainerRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

std::string FormatLegacyNumber(double v)
{
    char buf[64];
    // Whole numbers below 1e15 print with no fraction, so 25.0 gives "25". Anything else keeps six
    // significant digits, so 23.976023976 gives "23.976" and 1e15 gives "1e+15".
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

bool ParseLegacyNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be consumed and the value finite. "12abc" stops at 'a' and fails; "inf"
    // and "nan" parse but fail the finiteness test.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

double ParseLegacyTime(const std::string& text)
{
    if (text.empty())
        return -1;
    // Without a colon the text is plain seconds, fraction allowed, so "90.5" gives 90.5.
    if (text.find(':') == std::string::npos) {
        double v = 0;
        return ParseLegacyNumber(text, &v) ? v : -1;
    }
    double total = 0;
    size_t pos = 0;
    int parts = 0;
    // Each colon-separated part is a base-60 digit, most significant first: "1:02:03.5" gives
    // (1*60+2)*60+3.5 = 3723.5. An empty part, as in "5:", fails to parse and makes the result -1.
    while (pos <= text.size()) {
        const size_t colon = text.find(':', pos);
        const std::string part = text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        double v = 0;
        if (!ParseLegacyNumber(part, &v) || v < 0)
            return -1;
        total = total * 60 + v;
        ++parts;
        if (colon == std::string::npos)
            break;
        pos = colon + 1;
    }
    // At most hours, minutes and seconds, so "1:2:3:4" gives -1.
    return parts <= 3 ? total : -1;
}

long long ParseLegacyBitrate(const std::string& text)
{
    if (text.empty())
        return -1;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod takes the leading number and leaves `end` at the unit; a negative or non-finite rate
    // is unreadable.
    if (end == text.c_str() || !std::isfinite(v) || v < 0)
        return -1;
    std::string suffix(end);
    double scale = 1;
    // One unit letter multiplies by a power of 1000: "1150k" gives 1150000 and "6M" gives 6000000.
    // Any other letter, lowercase m included, is refused.
    if (!suffix.empty()) {
        const char c = suffix[0];
        if (c == 'k' || c == 'K')
            scale = 1e3;
        else if (c == 'M')
            scale = 1e6;
        else if (c == 'G')
            scale = 1e9;
        else
            return -1;
        suffix.erase(0, 1);
        if (!suffix.empty() && suffix[0] == 'i') { // binary multiples, as ffmpeg reads them
            // With the 'i' the powers are 1024, so "1Mi" gives 1048576.
            scale = c == 'k' || c == 'K' ? 1024.0 : c == 'M' ? 1048576.0 : 1073741824.0;
            suffix.erase(0, 1);
        }
        // A trailing "B" counts bytes, so the scale is multiplied by 8: "128kB" gives 1024000.
        if (suffix == "B") {
            scale *= 8;
            suffix.clear();
        }
        // Anything else after the unit, as in "6Mb", makes the text unreadable.
        if (!suffix.empty())
            return -1;
    }
    // The result is rounded to a whole bit per second, so "192.00k" gives 192000.
    return std::llround(v * scale);
}

namespace {

// What an option group made of one option.
enum class Taken {
    NotMine, // the option belongs to another group
    Yes,
    BadValue, // the value does not parse: the caller says so in the common words
    Refused,  // refused with a message of its own, already in *error
};

// Only a negative result means unreadable, so a rate of 0 is accepted.
Taken readBitrate(const std::string& value, long long* field)
{
    const long long v = ParseLegacyBitrate(value);
    if (v < 0)
        return Taken::BadValue;
    *field = v;
    return Taken::Yes;
}

// A whole number (a decimal one is rounded) that `valid` accepts.
Taken readInt(const std::string& value, int* field, bool (*valid)(int) = nullptr)
{
    double v = 0;
    if (!ParseLegacyNumber(value, &v))
        return Taken::BadValue;
    *field = static_cast<int>(std::lround(v));
    return !valid || valid(*field) ? Taken::Yes : Taken::BadValue;
}

Taken refuse(std::string* error, const std::string& why)
{
    *error = why;
    return Taken::Refused;
}

Taken applyTarget(const std::string& value, LegacySettings& s, std::string* error)
{
    TargetInfo t;
    // The name is looked up before anything changes, so an unknown target leaves the settings as
    // they were.
    if (!LookupTarget(value, &t))
        return refuse(error, "unknown target '" + value + "' for -target");
    s.target = value;
    // What the target sets replaces what came before it, as it always did.
    s.vcodec.clear();
    s.acodec.clear();
    s.format.clear();
    // The fields reset here return to their LegacySettings defaults. Aspect, tags, range, volume
    // and quality entries other than "g" survive the target.
    s.width = s.height = -1;
    s.rate.clear();
    s.vbitrate = s.maxrate = s.minrate = s.bufsize = -1;
    s.abitrate = -1;
    s.sampleRate = -1;
    s.quality.erase("g");
    s.pixFmt.clear();
    if (t.setsChannels)
        s.channels = -1;
    return Taken::Yes;
}

// Frame size, rate and timing, and the video bit rates.
Taken applyVideoOption(const std::string& name, const std::string& value, LegacySettings& s, std::string* error)
{
    if (name == "b" || name == "vb")
        return readBitrate(value, &s.vbitrate);
    if (name == "maxrate")
        return readBitrate(value, &s.maxrate);
    if (name == "minrate")
        return readBitrate(value, &s.minrate);
    if (name == "bufsize")
        return readBitrate(value, &s.bufsize);
    if (name == "vsync")
        return readInt(value, &s.vsync);
    if (name == "s") {
        int w = 0, h = 0;
        char extra = 0;
        // sscanf returns 2 only when nothing follows the height. "640x480" is taken; "640x480p"
        // fills `extra` and returns 3, and "640" returns 1, so both are refused.
        if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0)
            return refuse(error, "frame size '" + value + "' for -s is not WIDTHxHEIGHT");
        s.width = w;
        s.height = h;
    } else if (name == "r") {
        double v = 0;
        if (!ParseLegacyNumber(value, &v) || v <= 0)
            return refuse(error, "frame rate '" + value + "' for -r is not a positive number");
        // The number is only checked; the text itself is kept, so "29.97" passes through as
        // written.
        s.rate = value;
    } else if (name == "aspect") {
        s.aspect = value;
    } else if (name == "pix_fmt") {
        s.pixFmt = value;
    } else if (name == "sameq") {
        s.sameq = true;
    } else if (name == "passes") {
        // Only the exact texts count, so "2.0" is refused.
        if (value != "1" && value != "2")
            return refuse(error, "-passes takes 1 or 2, not '" + value + "'");
        s.passes = value == "2" ? 2 : 1;
    } else {
        return Taken::NotMine;
    }
    return Taken::Yes;
}

Taken applyAudioOption(const std::string& name, const std::string& value, LegacySettings& s)
{
    // -ac and -ar must be positive after rounding, so "0.4" becomes 0 and is a BadValue. -vol
    // takes 0 upward.
    const auto positive = [](int v) { return v > 0; };
    if (name == "ab")
        return readBitrate(value, &s.abitrate);
    if (name == "ac")
        return readInt(value, &s.channels, positive);
    if (name == "ar")
        return readInt(value, &s.sampleRate, positive);
    if (name == "vol")
        return readInt(value, &s.volume, [](int v) { return v >= 0; });
    if (name == "async")
        return readInt(value, &s.async);
    return Taken::NotMine;
}

// Codecs, container, stream tags, which streams, and the range of the source.
Taken applyStreamOption(const std::string& name, const std::string& value, LegacySettings& s)
{
    // The text options are copied as given through pointers to members; -ss and -t are not read as
    // times here.
    static const std::pair<const char*, std::string LegacySettings::*> kTexts[] = {
        {"vcodec", &LegacySettings::vcodec}, {"acodec", &LegacySettings::acodec}, {"f", &LegacySettings::format},
        {"vtag", &LegacySettings::vtag},     {"atag", &LegacySettings::atag},     {"ss", &LegacySettings::start},
        {"t", &LegacySettings::length},
    };
    for (const auto& [option, field] : kTexts) {
        if (name == option) {
            s.*field = value;
            return Taken::Yes;
        }
    }
    // These are flags: the value beside them is not looked at.
    if (name == "an")
        s.noAudio = true;
    else if (name == "vn")
        s.noVideo = true;
    else if (name == "bitexact")
        s.bitexact = true;
    else if (name == "scodec") {
        // Subtitles were never carried over; modern ffmpeg would try and fail on most containers.
    } else
        return Taken::NotMine;
    return Taken::Yes;
}

// Tags, and every other option: the encoders' quality settings, passed on by name.
void applyOtherOption(const std::string& name, const std::string& value, LegacySettings& s)
{
    // Tags are appended, so a repeated tag is kept twice. Other names go into the quality map,
    // where a later value replaces an earlier one, and me_method is stored as "me".
    if (name == "title" || name == "author" || name == "album" || name == "copyright" || name == "comment")
        s.metadata.emplace_back(name, value);
    else if (name == "me_method")
        s.quality["me"] = value;
    else
        s.quality[name] = value;
}

} // namespace

bool ApplyLegacyOptions(const LegacyCommand& command, LegacySettings* settings, std::string* error)
{
    LegacySettings& s = *settings;
    for (const auto& [name, value] : command.options) {
        // -target is only tried by applyTarget. Each later group is asked only while the answer is
        // still NotMine.
        Taken taken = name == "target" ? applyTarget(value, s, error) : applyVideoOption(name, value, s, error);
        if (taken == Taken::NotMine)
            taken = applyAudioOption(name, value, s);
        if (taken == Taken::NotMine)
            taken = applyStreamOption(name, value, s);
        // applyOtherOption takes whatever is left, so an unknown name never fails.
        if (taken == Taken::NotMine)
            applyOtherOption(name, value, s);
        // A Refused answer has already put its own message in *error.
        if (taken == Taken::BadValue)
            *error = "value '" + value + "' for -" + name + " is not valid";
        // The settings keep the options applied before the failing one.
        if (taken == Taken::BadValue || taken == Taken::Refused)
            return false;
    }
    return true;
}
