// The tables themselves: the device formats' rows as the program has always had them, the codec
// and value lists, and the quality-based formats put after them at start-up; lookups by title and
// name. How a profile and the stored selection turn into each other is in ProfileSelection.cpp.

#include "profiles/ProfileTable.h"

#include <algorithm>

namespace {

// The device rows leave the quality-based fields at their empty defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct Tables
{
    // To AVI/DIVX/XVID
    std::vector<OutputProfile> kFmt0{
        {"DIVX Video", "divx", "1150", "29.97", "320x240", "Original", "mp3", "192", "44100", 1, 256, 1},
        {"XVID Video", "xvid", "1150", "29.97", "320x240", "4:3", "mp3", "192", "44100", 1, 256, 0},
        {"MPEG4 Video", "msmpeg4", "1150", "29.97", "320x240", "Original", "mp3", "192", "44100", 1, 256, 2},
        {"H264/AVC Video", "h264", "1200", "29.97", "Original", "Original", "mp3", "192", "44100", 1, 256, -1},
        {"Archos AV500/700(704/604/504/404)", "divx", "900", "29.97", "480x272", "Original", "mp3", "128", "44100", 1, 256, 1},
        {"Epson P3000/P4500/P5000", "divx", "2000", "30.00", "720x480", "Original", "pcm_alaw", "128", "44100", 1, 256, 1},
        {"iRiver U10/U20", "divx", "320", "29.97", "320x240", "Original", "mp3", "96", "44100", 1, 256, 1},
        {"iAudio X5", "divx", "480", "29.97", "160x120", "Original", "mp3", "96", "44100", 1, 256, 1},
        {"Video for Google", "divx", "2000", "30.00", "640x480", "Original", "mp3", "128", "44100", 1, 256, 1},
        {"Video for YouTube", "divx", "1150", "25.00", "320x240", "Original", "mp3", "128", "44100", 1, 256, 1},
        {"Video for Myspace", "divx", "1150", "25.00", "320x240", "Original", "mp3", "128", "44100", 1, 256, 1},
    };

    // To WMV/ASF/ASX
    std::vector<OutputProfile> kFmt1{
        {"WMV Video", "wmv2", "1150", "29.97", "320x240", "Original", "wmav2", "128", "48000", 1, 256, 2},
        {"ASF Video", "msmpeg4v2", "1150", "29.97", "320x240", "Original", "wmav2", "128", "48000", 1, 256, 4},
    };

    // To MOV/QT
    std::vector<OutputProfile> kFmt2{
        {"Quick Time(HD Quality)", "h264", "6000", "29.97", "848x480", "Original", "aac", "320", "48000", 1, 256, 2},
        {"Quick Time(DVD Quality)", "h264", "6000", "29.97", "720x576", "Original", "aac", "320", "48000", 1, 256, 2},
        {"Quick Time(Best Quality)", "divx", "1150", "29.97", "352x288", "Original", "mp3", "192", "44100", 1, 256, 1},
        {"Quick Time(Standard Quality)", "divx", "1150", "29.97", "176x144", "Original", "mp3", "128", "44100", 1, 256, 1},
    };

    // To SWF/FLV
    std::vector<OutputProfile> kFmt3{
        {"FLV Video", "flv", "1150", "23.97", "320x240", "Original", "mp3", "256", "44100", 1, 256, 1},
        {"SWF Video", "swf", "1150", "23.97", "320x240", "Original", "mp3", "256", "44100", 1, 256, 0},
    };

    // To DVD/SVCD/VCD/MPEG
    std::vector<OutputProfile> kFmt4{
        {"PAL DVD Video", "pal-dvd", "6000", "25.00", "720x480", "4:3", "ac3", "448", "44100", 1, 256, 5},
        {"NTSC DVD Video", "ntsc-dvd", "6000", "29.97", "720x576", "4:3", "ac3", "448", "44100", 1, 256, 6},
        {"PAL SVCD Video", "pal-svcd", "2040", "25.00", "480x480", "4:3", "mp2", "224", "44100", 1, 256, 3},
        {"NTSC SVCD Video", "ntsc-svcd", "2040", "29.97", "480x576", "4:3", "mp2", "224", "44100", 1, 256, 4},
        {"PAL VCD Video", "pal-vcd", "1150", "25.00", "352x240", "4:3", "mp2", "224", "44100", 1, 256, 1},
        {"NTSC VCD Video", "ntsc-vcd", "1150", "29.97", "352x288", "4:3", "mp2", "224", "44100", 1, 256, 2},
        {"MPEG2 Video", "mpeg2video", "900", "29.97", "320x240", "4:3", "mp2", "128", "48000", 1, 256, 0},
        {"MPEG1 Video", "mpeg1video", "900", "29.97", "320x240", "4:3", "mp2", "128", "48000", 1, 256, 0},
    };

    // To iPod/iPhone/AppleTV
    std::vector<OutputProfile> kFmt5{
        {"iPod Classic(Excelent Quality)", "mpeg4", "768", "29.97", "320x240", "Original", "aac", "192", "48000", 1, 256, 8},
        {"iPod Classic(Good Quality)", "mpeg4", "512", "29.97", "320x240", "Original", "aac", "128", "48000", 1, 256, 6},
        {"iPod Classic(Normal Quality)", "mpeg4", "384", "29.97", "320x240", "Original", "aac", "64", "22050", 1, 256, 0},
        {"iPod Classic(TV out)", "mpeg4", "1500", "24.00", "512x384", "Original", "aac", "160", "48000", 1, 256, 10},
        {"iPod nano chromatic(Excelent Quality)", "mpeg4", "2000", "30.00", "640x480", "Original", "aac", "96", "48000", 1, 256, 8},
        {"iPod nano chromatic(Good Quality)", "mpeg4", "1500", "30.00", "640x480", "Original", "aac", "96", "48000", 1, 256, 6},
        {"iPod nano(Normal Quality)", "mpeg4", "512", "29.97", "320x240", "Original", "aac", "128", "48000", 1, 256, 0},
        {"iPod touch(Excelent Quality)", "mpeg4", "1500", "29.97", "480x320", "Original", "aac", "192", "48000", 1, 256, 8},
        {"iPod touch(Good Quality)", "mpeg4", "1200", "29.97", "480x320", "Original", "aac", "128", "48000", 1, 256, 6},
        {"iPod touch(Normal Quality)", "mpeg4", "768", "29.97", "480x320", "Original", "aac", "64", "22050", 1, 256, 0},
        {"iPod touch(Wide Screen)", "mpeg4", "768", "30.00", "720x406", "16:9", "aac", "160", "48000", 1, 256, 13},
        {"iPhone(Excelent Quality)", "mpeg4", "2500", "30.00", "640x480", "Original", "aac", "160", "48000", 1, 256, 8},
        {"iPhone(Good Quality)", "mpeg4", "1500", "30.00", "640x480", "Original", "aac", "160", "48000", 1, 256, 6},
        {"iPhone(Normal Quality)", "mpeg4", "768", "30.00", "320x240", "Original", "aac", "160", "48000", 1, 256, 0},
        {"iPhone(Wide Screen)", "mpeg4", "768", "30.00", "720x406", "16:9", "aac", "160", "48000", 1, 256, 13},
        {"iPod Video2(Excelent Quality)", "mpeg4", "2500", "29.97", "640x480", "Original", "aac", "192", "48000", 1, 256, 8},
        {"iPod Video2(Good Quality)", "mpeg4", "1800", "29.97", "640x480", "Original", "aac", "128", "48000", 1, 256, 6},
        {"iPod Video2(Normal Quality)", "mpeg4", "1200", "29.97", "640x480", "Original", "aac", "96", "48000", 1, 256, 0},
        {"Apple TV(HD Quality)", "mpeg4", "3000", "24.00", "1280x720", "Original", "aac", "160", "44100", 1, 256, 10},
        {"Apple TV(Best Quality)", "mpeg4", "3000", "30.00", "960x540", "Original", "aac", "160", "44100", 1, 256, 10},
        {"Apple TV(Good Quality)", "mpeg4", "2000", "30.00", "640x480", "Original", "aac", "160", "44100", 1, 256, 10},
        {"Apple TV(Normal Quality)", "mpeg4", "3000", "30.00", "720x432", "Original", "aac", "160", "44100", 1, 256, 10},
    };

    // To PSP/PS3
    std::vector<OutputProfile> kFmt6{
        {"PSP(Firmware3.3+ Good)", "mpeg4", "768", "29.97", "720x480", "Original", "aac", "128", "48000", 1, 256, 4},
        {"PSP(Firmware3.3+ Normal)", "mpeg4", "768", "29.97", "480x272", "Original", "aac", "128", "44100", 1, 256, 2},
        {"PSP(Firmware2.8+ Good)", "mpeg4", "768", "29.97", "320x240", "Original", "aac", "128", "48000", 1, 256, 4},
        {"PSP(Firmware2.0+ Good)", "mpeg4", "768", "29.97", "368x208", "Original", "aac", "128", "48000", 1, 256, 4},
        {"PSP(Firmware2.0+ Normal)", "mpeg4", "768", "29.97", "320x240", "Original", "aac", "128", "44100", 1, 256, 2},
        {"PSP(Firmware1.5+ Good)", "mpeg4", "768", "29.97", "368x208", "Original", "aac", "128", "24000", 1, 256, 5},
        {"PSP(Firmware1.5+ Normal)", "mpeg4", "768", "29.97", "320x240", "Original", "aac", "128", "24000", 1, 256, 5},
        {"PS3(Excelent Quality)", "h264", "4096", "29.97", "1920x1080", "Original", "aac", "160", "48000", 1, 256, 11},
        {"PS3(Good Quality)", "mpeg4", "3072", "29.97", "1280x720", "Original", "aac", "160", "48000", 1, 256, 12},
        {"PS3(Normal Quality)", "mpeg4", "1024", "29.97", "720x480", "Original", "aac", "128", "48000", 1, 256, 13},
    };

    // To WII
    std::vector<OutputProfile> kFmt7{
        {"MOV Video", "mjpeg", "2040", "30.00", "848x480", "Original", "aac", "192", "44100", 1, 256, 3},
        {"AVI Video", "mjpeg", "2040", "30.00", "848x480", "Original", "aac", "192", "44100", 1, 256, 2},
    };

    // To MP4
    std::vector<OutputProfile> kFmt8{
        {"MPEG4 Video", "mpeg4", "768", "23.97", "320x240", "Original", "aac", "128", "44100", 1, 256, 5},
        {"Epson P2000/P4000", "mpeg4", "1150", "29.97", "640x480", "Original", "aac", "96", "44100", 1, 256, 5},
        {"Epson P3000/P4500/P5000", "mpeg4", "1150", "30.00", "720x480", "Original", "aac", "96", "44100", 1, 256, 5},
    };

    // To Zune/Xbox360/Zen/iPaq/PDA
    std::vector<OutputProfile> kFmt9{
        {"Zune", "wmv2", "1150", "29.97", "208x160", "Original", "wmav2", "192", "44100", 1, 256, 2},
        {"Xbox 360", "wmv2", "1500", "30.00", "1920x1080", "Original", "wmav2", "192", "48000", 1, 256, 4},
        {"Pocket PC/PDA Movie", "wmv2", "2040", "29.97", "480x576", "Original", "wmav2", "32", "22050", 1, 256, 2},
        {"Archos AV500/700(704/604/504/404)", "wmv2", "1150", "29.97", "352x288", "Original", "wmav2", "128", "44100", 1, 256, 2},
        {"Creative ZEN Vision W", "wmv2", "1150", "29.97", "720x480", "Original", "wmav2", "128", "44100", 1, 256, 2},
        {"Creative ZEN Vision", "wmv2", "1150", "29.97", "640x480", "Original", "wmav2", "128", "44100", 1, 256, 2},
        {"Creative ZEN Vision M", "wmv2", "1150", "29.97", "320x240", "Original", "wmav2", "96", "44100", 1, 256, 2},
        {"Epson Multimedia Storage Viewer P3000/P5000", "wmv2", "1150", "29.97", "352x288", "Original", "wmav2", "96", "44100", 1, 256, 2},
        {"HP iPaq series", "wmv2", "1150", "29.97", "320x240", "Original", "wmav2", "128", "44100", 1, 256, 2},
    };

    // To BlackBerry/3GP/Mobile
    std::vector<OutputProfile> kFmt10{
        {"3GP(h263/aac)", "h263", "512", "12.00", "176x144", "Original", "aac", "96", "48000", 1, 256, 0},
        {"3GP(h263/amr)", "h263", "512", "12.00", "176x144", "Original", "amr_nb", "12.2", "8000", 0, 256, 0},
        {"3GP(mpeg4/aac)", "mpeg4", "512", "15.00", "176x144", "Original", "aac", "64", "22050", 1, 256, 0},
        {"3GP(mpeg4/amr)", "mpeg4", "512", "15.00", "176x144", "Original", "amr_nb", "12.2", "8000", 0, 256, 0},
        {"3GP2(mpeg4/aac)", "mpeg4", "512", "29.97", "176x144", "Original", "aac", "96", "22050", 1, 256, 1},
        {"BlackBerry 81xx", "mpeg4", "320", "24.00", "320x240", "Original", "mp3", "96", "44100", 1, 256, 2},
        {"BlackBerry 8xxx", "mpeg4", "320", "29.97", "240x180", "Original", "mp3", "96", "44100", 1, 256, 2},
        {"Mobile(Standard video)", "mpeg4", "512", "15.00", "176x144", "Original", "aac", "128", "44100", 1, 256, 5},
    };
    // The spans point into the kFmt vectors above, which are built first because they are declared
    // first. This order is the Output Format combo order and the OutFMT index kept in option.ini,
    // so inserting or moving an entry changes what saved selections mean. Indices 1 and 9 share
    // number 2, so they share codec list 2 and SelectionFromProfile searches both.
    std::vector<OutputFormat> formats{
        {"To AVI/DIVX/XVID", 1, kFmt0},
        {"To WMV/ASF/ASX", 2, kFmt1},
        {"To MOV/QT", 7, kFmt2},
        {"To SWF/FLV", 6, kFmt3},
        {"To DVD/SVCD/VCD/MPEG", 3, kFmt4},
        {"To iPod/iPhone/AppleTV", 4, kFmt5},
        {"To PSP/PS3", 8, kFmt6},
        {"To WII", 22, kFmt7},
        {"To MP4", 5, kFmt8},
        {"To Zune/Xbox360/Zen/iPaq/PDA", 2, kFmt9},
        {"To BlackBerry/3GP/Mobile", 9, kFmt10},
    };
};
#pragma GCC diagnostic pop

// A function-local static, built once on first call with thread-safe initialisation and kept to
// program exit, which every span copied out of it relies on; a copy of a Tables would have spans
// aimed at this object's vectors, not its own.
const Tables& tables()
{
    static const Tables t;
    return t;
}

// The live table: the device formats copied from tables(), then one entry per quality format.
struct AllFormats
{
    std::vector<QualityFormat> quality; // owns the rows that `formats` spans
    // Device entries span the static Tables' vectors, quality entries span rows inside quality, so
    // quality must not change without rebuilding this vector.
    std::vector<OutputFormat> formats;
};

AllFormats& allFormats()
{
    // Starts with no quality formats, so OutputFormats() gives exactly the eleven device formats
    // until SetQualityFormats runs; the copied spans still refer to the static Tables. Not const
    // because SetQualityFormats rewrites it.
    static AllFormats all{{}, tables().formats};
    return all;
}

} // namespace

const std::vector<OutputFormat>& OutputFormats()
{
    // Callers get a reference to the live vector, so they see a later SetQualityFormats; device
    // rows stay valid across it, quality rows taken earlier belong to the replaced vector.
    return allFormats().formats;
}

void SetQualityFormats(std::vector<QualityFormat> formats)
{
    AllFormats& all = allFormats();
    // Moved in first so the spans built below point at rows owned by all.quality, not at the
    // argument, which ends with this call.
    all.quality = std::move(formats);
    // Resetting to the device formats makes each call replace the earlier quality formats instead
    // of adding to them.
    all.formats = tables().formats;
    // Quality format i gets index kDeviceFormatCount + i and number kFirstQualityFormatId + i:
    // with two of them they are indices 11 and 12, numbers 101 and 102.
    for (std::size_t i = 0; i < all.quality.size(); ++i)
        all.formats.push_back({all.quality[i].title, kFirstQualityFormatId + static_cast<int>(i), all.quality[i].rows});
}

bool IsQualityFormat(int formatIndex)
{
    // Tested by position, not number: index 11 is a quality format only once at least one is set,
    // since only then has OutputFormats() more than 11 entries.
    return formatIndex >= kDeviceFormatCount && formatIndex < static_cast<int>(OutputFormats().size());
}

const std::vector<CodecList>& CodecLists()
{
    // Keyed by format number, not combo position; between entries order only matters if a number
    // repeats, since FindCodecList takes the first. Number 2 serves both the WMV/ASF and Zune
    // groups. Stored VCodec and ACodec are positions in these inner lists, so inserting or
    // reordering a codec changes what saved selections decode to. No number from
    // kFirstQualityFormatId up has an entry.
    static const std::vector<CodecList> lists{
        {1, {"xvid", "divx", "msmpeg4", "h264"}, {"mp3", "mp2", "pcm_s16le", "pcm_s16be", "pcm_alaw"}},
        {2, {"wmv2", "wmv1", "msmpeg4", "msmpeg4v2"}, {"wmav2", "wmav1"}},
        {3,
         {"pal-vcd", "ntsc-vcd", "pal-svcd", "ntsc-svcd", "pal-dvd", "ntsc-dvd", "mpeg2video", "mpeg1video"},
         {"ac3", "mp2"}},
        {4, {"h264", "mpeg4"}, {"aac"}},
        {8, {"h264", "mpeg4"}, {"aac"}},
        {7, {"xvid", "divx", "h264"}, {"aac", "mp3", "pcm_alaw", "pcm_s16le", "pcm_s16be"}},
        {6, {"swf", "flv"}, {"mp3"}},
        {5, {"h264", "mpeg4"}, {"aac", "mp3", "mp2"}},
        {9, {"mpeg4", "h263"}, {"aac", "amr_nb", "mp3"}},
        {22, {"mjpeg", "flv"}, {"aac", "mp3"}},
    };
    return lists;
}

const CodecList* FindCodecList(int formatId)
{
    // Linear search, first match wins; the pointer refers to the static vector and stays valid for
    // the program's life.
    for (const CodecList& list : CodecLists())
        if (list.formatId == formatId)
            return &list;
    // Callers skip all codec handling on nullptr.
    return nullptr;
}

const std::vector<std::string>& VideoBitrateList()
{
    // Kept as the exact text the rows use and matched as strings. An index in option.ini is a
    // position here, so appending a value keeps saved indices meaning the same while inserting one
    // shifts every later value: "1200" is 12 now.
    static const std::vector<std::string> list{"128",  "192",  "256",  "320",  "384",  "480",  "512",  "640",
                                               "768",  "900",  "1024", "1150", "1200", "1500", "2000", "2040",
                                               "2500", "3000", "3072", "4096", "5000", "6000", "9000"};
    return list;
}

const std::vector<std::string>& AudioBitrateList()
{
    // "12.2" is text at position 0, used by the amr_nb device rows; matching is textual, so
    // "12.20" would not be found.
    static const std::vector<std::string> list{"12.2", "32",  "48",  "56",  "64",  "80",  "96",  "112",
                                               "128",  "160", "192", "224", "256", "320", "384", "448"};
    return list;
}

const std::vector<std::string>& SampleRateList()
{
    // Position 4, "44100", is the default ASR.
    static const std::vector<std::string> list{"8000", "11025", "22050", "24000", "44100", "48000"};
    return list;
}

const std::vector<std::string>& AspectList()
{
    // Position 0, "Original", is the default Apsect; "4:3" at 1 is what the DVD rows give.
    static const std::vector<std::string> list{"Original", "4:3", "16:9"};
    return list;
}

const std::vector<std::string>& FrameRateList()
{
    // Rates keep two decimals, so a row must write "25.00", not "25", to be found.
    static const std::vector<std::string> list{"10.00", "12.00", "15.00", "20.00", "23.97",
                                               "24.00", "25.00", "29.97", "30.00"};
    return list;
}

const std::vector<std::string>& FrameSizeList()
{
    // Positions count from "Original" at 0: 19 is "640x480", 22 is "720x480".
    static const std::vector<std::string> list{
        "Original", "80x60",   "96x72",   "128x96",  "160x120", "176x120", "176x144",  "192x144",  "208x160",  "240x180",
        "320x200",  "320x240", "352x240", "352x288", "368x208", "480x272", "480x480",  "480x576",  "512x384",  "640x480",
        "720x406",  "720x432", "720x480", "720x576", "848x480", "960x540", "1280x720", "1920x1080"};
    return list;
}

const std::vector<std::string>& ChannelsList()
{
    // Used only for range checks: ACH holds the channels value itself, 0 for Mono and 1 for
    // Stereo, so this list's two entries bound it to 0 or 1.
    static const std::vector<std::string> list{"Mono", "Stereo"};
    return list;
}

int FindFormatByTitle(const std::string& title)
{
    const auto& formats = OutputFormats();
    // Exact, case-sensitive match; the first of any equal titles wins.
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i].title == title)
            return static_cast<int>(i);
    return -1;
}

int FormatIndexByTitleOrFirst(const std::string& title)
{
    // The -1 of an unknown title becomes 0, so the combos fall back to "To AVI/DIVX/XVID".
    return std::max(FindFormatByTitle(title), 0);
}

int FindRowByName(const OutputFormat& format, const std::string& name)
{
    // First match only, so a later row with the same name in one format is never found by name.
    for (int i = 0; i < format.rowCount(); ++i)
        if (format.rows[i].name == name)
            return i;
    return -1;
}

// A kind other than 1 or 2, or a name not listed, leaves name as it was: "mpeg4" stays "mpeg4"
// while "h264" becomes "libx264".
void EncoderCodecName(int kind, std::string& name)
{
    if (kind == 1) {
        if (name == "h264")
            name = "libx264";
        else if (name == "xvid")
            name = "libxvid";
    } else if (kind == 2) {
        // Only "aac", "mp3" and "amr_nb" are rewritten; "wmav2", "ac3" and "mp2" reach the encoder
        // unchanged.
        if (name == "aac")
            name = "libfaac";
        else if (name == "mp3")
            name = "libmp3lame";
        else if (name == "amr_nb")
            name = "libamr_nb";
    }
}
