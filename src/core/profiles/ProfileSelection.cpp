// A profile and the twelve indices option.ini keeps, each turned into the other, and the rules the
// main window's combos apply to the profile state: the rules over the table, kept apart from its
// data (ProfileTable.cpp), which is long and changes for other reasons.

#include "profiles/ProfileTable.h"

#include <algorithm>

namespace {

// Position of the first element equal to text, compared as exact strings, so "25.00" and "25"
// differ; -1 when absent.
int indexOf(const std::vector<std::string>& list, const std::string& text)
{
    auto it = std::find(list.begin(), list.end(), text);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Leaves `field` alone when the text is not in the list.
void setIndex(int& field, const std::vector<std::string>& list, const std::string& text)
{
    if (int i = indexOf(list, text); i >= 0)
        field = i;
}

// Works the other way from setIndex: an index outside the list, -1 included, leaves field
// unchanged instead of clearing it.
void setText(std::string& field, const std::vector<std::string>& list, int index)
{
    if (index >= 0 && index < static_cast<int>(list.size()))
        field = list[index];
}

// The same bounds test as setText, used for checking without writing anything.
bool inList(int index, const std::vector<std::string>& list)
{
    return index >= 0 && index < static_cast<int>(list.size());
}

} // namespace

bool SelectionFromProfile(const OutputProfile& p, int formatId, ProfileSelection* s)
{
    if (!s)
        return false;
    setIndex(s->VBR, VideoBitrateList(), p.videoBitrate);
    setIndex(s->ABR, AudioBitrateList(), p.audioBitrate);
    setIndex(s->ASR, SampleRateList(), p.sampleRate);
    setIndex(s->Apsect, AspectList(), p.aspect);
    setIndex(s->VFR, FrameRateList(), p.frameRate);
    setIndex(s->Size, FrameSizeList(), p.frameSize);
    // Channels and volume are stored as values, not list positions, so they are copied across; ACH
    // is checked against ChannelsList only in IsSelectionInRange.
    s->ACH = p.channels;
    s->VOL = p.volume;
    // Codec indices are positions in the number's own lists, so the same codec gets different
    // indices per format: "h264" is 3 in list 1 but 0 in list 4. With no list, as for
    // quality-based numbers, VCodec and ACodec keep their old values.
    if (const CodecList* codecs = FindCodecList(formatId)) {
        setIndex(s->VCodec, codecs->video, p.videoCodec);
        setIndex(s->ACodec, codecs->audio, p.audioCodec);
    }
    // No early stop: formats sharing a number are all searched and the last match wins.
    const auto& formats = OutputFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].formatId != formatId)
            continue;
        // Rows are found by name, so only formatId tells apart a name used under two numbers:
        // "Archos AV500/700(704/604/504/404)" exists under number 1 and number 2. With no match,
        // OutFMT and Profile stay as they were.
        if (int row = FindRowByName(formats[i], p.name); row >= 0) {
            s->OutFMT = static_cast<int>(i);
            s->Profile = row;
        }
    }
    return true;
}

bool ProfileFromSelection(const ProfileSelection& s, int formatId, OutputProfile* p)
{
    if (!p)
        return false;
    setText(p->videoBitrate, VideoBitrateList(), s.VBR);
    setText(p->audioBitrate, AudioBitrateList(), s.ABR);
    setText(p->sampleRate, SampleRateList(), s.ASR);
    setText(p->aspect, AspectList(), s.Apsect);
    setText(p->frameRate, FrameRateList(), s.VFR);
    setText(p->frameSize, FrameSizeList(), s.Size);
    p->channels = s.ACH;
    p->volume = s.VOL;
    if (const CodecList* codecs = FindCodecList(formatId)) {
        setText(p->videoCodec, codecs->video, s.VCodec);
        setText(p->audioCodec, codecs->audio, s.ACodec);
    }
    const auto& formats = OutputFormats();
    if (s.OutFMT >= 0 && s.OutFMT < static_cast<int>(formats.size())) {
        const OutputFormat& format = formats[s.OutFMT];
        if (s.Profile >= 0 && s.Profile < format.rowCount()) {
            const OutputProfile& row = format.rows[s.Profile];
            // The indices hold nothing of a quality-based profile: the row is the profile.
            if (row.isModern()) {
                *p = row;
                return true;
            }
            // Only name and variant come from a device row; description, modern and fitMegabytes
            // are not touched, so they keep whatever p held before.
            p->variant = row.variant;
            p->name = row.name;
        }
    }
    return true;
}

// Each value is a list position: VBR 12 is "1200", Size 19 is "640x480" and VFR 3 is "20.00",
// which are not the values of row 0 of format 4.
ProfileSelection DefaultSelection()
{
    ProfileSelection s;
    s.OutFMT = 4;
    s.Profile = 0;
    s.VCodec = 5;
    s.VFR = 3;
    s.VBR = 12;
    s.Size = 19;
    s.Apsect = 0;
    s.ACodec = 0;
    s.ACH = 1;
    s.ABR = 7;
    s.ASR = 4;
    s.VOL = 256;
    return s;
}

ProfileSelection FreshSelection()
{
    // Trace: format 4 has number 3 and its row 0 is "PAL DVD Video", so VBR becomes 21 ("6000"),
    // Size 22 ("720x480"), VFR 6 ("25.00"), Apsect 1, ABR 15 ("448") and VCodec 4 ("pal-dvd"). The
    // unchecked indexing needs format 4 to have a row, which the device table gives.
    ProfileSelection s = DefaultSelection();
    const OutputFormat& format = OutputFormats()[static_cast<std::size_t>(s.OutFMT)];
    SelectionFromProfile(format.rows[static_cast<std::size_t>(s.Profile)], format.formatId, &s);
    return s;
}

bool IsSelectionInRange(const ProfileSelection& s)
{
    const auto& formats = OutputFormats();
    if (s.OutFMT < 0 || s.OutFMT >= static_cast<int>(formats.size()))
        return false;
    const OutputFormat& format = formats[s.OutFMT];
    if (s.Profile < 0 || s.Profile >= format.rowCount())
        return false;
    // A quality-based format has no codec lists; its row alone is the profile.
    const CodecList* codecs = FindCodecList(format.formatId);
    // The quality test comes first because numbers from kFirstQualityFormatId up have no codec
    // list, and FindCodecList's nullptr would otherwise reject every quality selection; the value
    // lists are still checked for them.
    if (!IsQualityFormat(s.OutFMT) && (!codecs || !inList(s.VCodec, codecs->video) || !inList(s.ACodec, codecs->audio)))
        return false;
    return inList(s.VFR, FrameRateList()) && inList(s.VBR, VideoBitrateList()) && inList(s.Size, FrameSizeList()) &&
           inList(s.Apsect, AspectList()) && inList(s.ACH, ChannelsList()) && inList(s.ABR, AudioBitrateList()) &&
           inList(s.ASR, SampleRateList());
}

void ApplyStartupSelection(ProfileState& state)
{
    const auto& formats = OutputFormats();
    // The clamp only picks the number used for codec lookup: OutFMT 40 with 11 formats uses index
    // 10, number 9. ProfileFromSelection still bounds-checks OutFMT itself and skips name and
    // variant when it is out of range.
    int fmt = std::clamp(state.selection.OutFMT, 0, static_cast<int>(formats.size()) - 1);
    ProfileFromSelection(state.selection, formats[fmt].formatId, &state.currentProfile);
    state.runProfile = state.currentProfile;
}

void ApplyFormatChanged(ProfileState& state, const std::string& title)
{
    int fmt = FormatIndexByTitleOrFirst(title);
    const OutputFormat& format = OutputFormats()[fmt];
    const OutputProfile& row = format.rows[0];
    // OutFMT and Profile are forced afterwards because the name search inside can fail, or can
    // land in another format sharing this number that has a row of the same name.
    SelectionFromProfile(row, format.formatId, &state.selection);
    state.selection.OutFMT = fmt;
    state.selection.Profile = 0;
    // Both profiles take the whole row, description and quality settings included, rather than a
    // rebuild from the indices.
    state.currentProfile = row;
    state.runProfile = row;
}

void ApplyProfileChanged(ProfileState& state, const std::string& title, int row)
{
    int fmt = FormatIndexByTitleOrFirst(title);
    const OutputFormat& format = OutputFormats()[fmt];
    // A row out of range, negative included, leaves selection and both profiles untouched.
    if (row < 0 || row >= format.rowCount())
        return;
    const OutputProfile& profile = format.rows[row];
    SelectionFromProfile(profile, format.formatId, &state.selection);
    state.selection.OutFMT = fmt;
    state.selection.Profile = row;
    state.currentProfile = profile;
    state.runProfile = profile;
}
