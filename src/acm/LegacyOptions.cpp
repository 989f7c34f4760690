#include "LegacyOptions.h"

#include "ContainerRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

std::string FormatLegacyNumber(double v)
{
    char buf[64];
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
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

double ParseLegacyTime(const std::string& text)
{
    if (text.empty())
        return -1;
    if (text.find(':') == std::string::npos) {
        double v = 0;
        return ParseLegacyNumber(text, &v) ? v : -1;
    }
    double total = 0;
    size_t pos = 0;
    int parts = 0;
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
    return parts <= 3 ? total : -1;
}

long long ParseLegacyBitrate(const std::string& text)
{
    if (text.empty())
        return -1;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v) || v < 0)
        return -1;
    std::string suffix(end);
    double scale = 1;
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
            scale = c == 'k' || c == 'K' ? 1024.0 : c == 'M' ? 1048576.0 : 1073741824.0;
            suffix.erase(0, 1);
        }
        if (suffix == "B") {
            scale *= 8;
            suffix.clear();
        }
        if (!suffix.empty())
            return -1;
    }
    return std::llround(v * scale);
}

bool ApplyLegacyOptions(const LegacyCommand& command, LegacySettings* settings, std::string* error)
{
    LegacySettings& s = *settings;
    auto fail = [error](const std::string& why) {
        *error = why;
        return false;
    };
    for (const auto& option : command.options) {
        // Named references rather than a structured binding: clang 14 cannot capture those in lambdas.
        const std::string& name = option.first;
        const std::string& value = option.second;
        auto needBitrate = [&](long long* field) -> bool {
            const long long v = ParseLegacyBitrate(value);
            if (v < 0)
                return false;
            *field = v;
            return true;
        };
        auto needInt = [&](int* field) -> bool {
            double v = 0;
            if (!ParseLegacyNumber(value, &v))
                return false;
            *field = static_cast<int>(std::lround(v));
            return true;
        };
        bool good = true;
        if (name == "target") {
            TargetInfo t;
            if (!LookupTarget(value, &t))
                return fail("unknown target '" + value + "' for -target");
            s.target = value;
            // What the target sets replaces what came before it, as it always did.
            s.vcodec.clear();
            s.acodec.clear();
            s.format.clear();
            s.width = s.height = -1;
            s.rate.clear();
            s.vbitrate = s.maxrate = s.minrate = s.bufsize = -1;
            s.abitrate = -1;
            s.sampleRate = -1;
            s.quality.erase("g");
            s.pixFmt.clear();
            if (t.setsChannels)
                s.channels = -1;
        } else if (name == "vcodec") {
            s.vcodec = value;
        } else if (name == "acodec") {
            s.acodec = value;
        } else if (name == "f") {
            s.format = value;
        } else if (name == "vtag") {
            s.vtag = value;
        } else if (name == "atag") {
            s.atag = value;
        } else if (name == "b" || name == "vb") {
            good = needBitrate(&s.vbitrate);
        } else if (name == "s") {
            int w = 0, h = 0;
            char extra = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w <= 0 || h <= 0)
                return fail("frame size '" + value + "' for -s is not WIDTHxHEIGHT");
            s.width = w;
            s.height = h;
        } else if (name == "r") {
            double v = 0;
            if (!ParseLegacyNumber(value, &v) || v <= 0)
                return fail("frame rate '" + value + "' for -r is not a positive number");
            s.rate = value;
        } else if (name == "aspect") {
            s.aspect = value;
        } else if (name == "ab") {
            good = needBitrate(&s.abitrate);
        } else if (name == "ac") {
            good = needInt(&s.channels) && s.channels > 0;
        } else if (name == "ar") {
            good = needInt(&s.sampleRate) && s.sampleRate > 0;
        } else if (name == "vol") {
            good = needInt(&s.volume) && s.volume >= 0;
        } else if (name == "async") {
            good = needInt(&s.async);
        } else if (name == "vsync") {
            good = needInt(&s.vsync);
        } else if (name == "ss") {
            s.start = value;
        } else if (name == "t") {
            s.length = value;
        } else if (name == "maxrate") {
            good = needBitrate(&s.maxrate);
        } else if (name == "minrate") {
            good = needBitrate(&s.minrate);
        } else if (name == "bufsize") {
            good = needBitrate(&s.bufsize);
        } else if (name == "sameq") {
            s.sameq = true;
        } else if (name == "bitexact") {
            s.bitexact = true;
        } else if (name == "pix_fmt") {
            s.pixFmt = value;
        } else if (name == "an") {
            s.noAudio = true;
        } else if (name == "vn") {
            s.noVideo = true;
        } else if (name == "scodec") {
            // Subtitles were never carried over; modern ffmpeg would try and fail on most containers.
        } else if (name == "title" || name == "author" || name == "album" || name == "copyright" || name == "comment") {
            s.metadata.emplace_back(name, value);
        } else if (name == "me_method") {
            s.quality["me"] = value;
        } else {
            s.quality[name] = value;
        }
        if (!good)
            return fail("value '" + value + "' for -" + name + " is not valid");
    }
    return true;
}
