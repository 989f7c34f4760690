#include "app/AppSettings.h"

#include "app/AppFolder.h"
#include "app/IniFile.h"
#include "app/Trace.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::mutex g_settingsMutex;
AppSettings g_settings;
ProfileSelection g_selection;

// Longest texts the settings file hands over, as the program has always cut them.
constexpr size_t kMaxNameLength = 127;
constexpr size_t kMaxDirLength = 511;
// More encoders at once than this only make them wait for each other.
constexpr int kMaxJobs = 16;

bool fileExists(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string cut(std::string text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// An installed copy may ship an option.ini in a read-only program folder: read that one until the
// user's own copy exists, and write the user's copy from it so nothing it holds is lost.
IniFile openSettings()
{
    std::string own = SettingsFilePath();
    std::string shipped = AppFolder() + "option.ini";
    if (!fileExists(own) && !AppFolder().empty() && shipped != own && fileExists(shipped)) {
        IniFile ini(shipped);
        ini.setPath(own);
        return ini;
    }
    return IniFile(own);
}

bool saveKeys(const char* section, const std::vector<std::pair<std::string, std::string>>& keys, std::string* error)
{
    IniFile ini = openSettings();
    for (const auto& [key, value] : keys) {
        if (!ini.setString(section, key, value)) {
            // Written raw, a line break would start lines of its own (a second [Video], say).
            std::string entry = std::string("Module:AppSettings,[") + section + "] " + key +
                                " keeps its old value: the new one holds a line break\r\n";
            TraceWrite(entry.c_str());
        }
    }
    std::string reason;
    if (ini.save(&reason))
        return true;
    std::string entry = std::string("Module:AppSettings,[") + section + "] not saved: " + reason + "\r\n";
    TraceWrite(entry.c_str());
    if (error)
        *error = reason;
    return false;
}

} // namespace

int EffectiveJobs(int jobs)
{
    if (jobs > 0)
        return std::min(jobs, kMaxJobs);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp(online, 1L, 4L));
}

std::string SettingsFilePath()
{
    std::string folder = DataFolder();
    return folder.empty() ? std::string() : folder + "option.ini";
}

void LoadSettings()
{
    if (AppFolder().empty())
        InitAppFolder();
    // The trace file is opened first, but an unwritable trace must not cost the user the settings.
    TraceOpen();

    IniFile ini = openSettings();
    AppSettings s;
    s.useScriptInput = ini.getInt("Options", "Core", 1);
    s.productName = cut(ini.getString("Video", "Name", "Zem Video Converter"), kMaxNameLength);
    s.productVersion = cut(ini.getString("Video", "Ver", "1.0.0"), kMaxNameLength);
    // Output names are the folder text plus the file name: without its one trailing "/", a hand-edited
    // DIR=/home/me/out would write /home/me/outclip.mpg.
    s.destFolder = WithTrailingSlash(cut(ini.getString("Options", "DIR", ""), kMaxDirLength));
    if (s.destFolder.empty())
        s.destFolder = DefaultDestination();
    // A check box is either set or clear: only the value 1 sets it.
    s.openFolderWhenDone = ini.getInt("Options", "AutoOpen", 1) == 1 ? 1 : 0;
    // Powering off unasked can cost other programs their unsaved work: only a stored choice sets it.
    s.shutdownWhenDone = ini.getInt("Options", "AutoShutDown", 0) == 1 ? 1 : 0;
    s.jobs = std::clamp(ini.getInt("Options", "Jobs", 0), 0, kMaxJobs);
    if (std::string host = ini.getString("Online", "VideoHost", ""); !host.empty())
        s.videoHost = host;
    s.ytDlpPath = ini.getString("Online", "YtDlp", "");

    static const char* const kSelectionKeys[] = {"OutFMT", "VCodec", "VFR", "VBR", "Size", "Apsect",
                                                 "ACodec", "ASR",    "ACH", "ABR", "VOL",  "Profile"};
    const ProfileSelection def = DefaultSelection();
    ProfileSelection sel;
    sel.OutFMT = ini.getInt("Video", "OutFMT", def.OutFMT);
    sel.VCodec = ini.getInt("Video", "VCodec", def.VCodec);
    sel.VFR = ini.getInt("Video", "VFR", def.VFR);
    sel.VBR = ini.getInt("Video", "VBR", def.VBR);
    sel.Size = ini.getInt("Video", "Size", def.Size);
    sel.Apsect = ini.getInt("Video", "Apsect", def.Apsect);
    sel.ACodec = ini.getInt("Video", "ACodec", def.ACodec);
    sel.ASR = ini.getInt("Video", "ASR", def.ASR);
    sel.ACH = ini.getInt("Video", "ACH", def.ACH);
    sel.ABR = ini.getInt("Video", "ABR", def.ABR);
    sel.VOL = ini.getInt("Video", "VOL", def.VOL);
    sel.Profile = ini.getInt("Video", "Profile", def.Profile);
    // The key defaults alone describe no row: with nothing stored, start on the row the combos show.
    // A hand-edited index past its list would make the windows index past their tables.
    const bool stored = std::any_of(std::begin(kSelectionKeys), std::end(kSelectionKeys),
                                    [&](const char* key) { return ini.hasKey("Video", key); });
    if (!stored || !IsSelectionInRange(sel))
        sel = FreshSelection();

    std::lock_guard lock(g_settingsMutex);
    g_settings = s;
    g_selection = sel;
}

void GetSettings(AppSettings* settings)
{
    if (!settings)
        return;
    std::lock_guard lock(g_settingsMutex);
    *settings = g_settings;
}

void GetSelection(ProfileSelection* selection)
{
    if (!selection)
        return;
    std::lock_guard lock(g_settingsMutex);
    *selection = g_selection;
}

bool SaveOptions(const AppSettings& settings, std::string* error)
{
    {
        std::lock_guard lock(g_settingsMutex);
        g_settings = settings;
    }
    return saveKeys("Options",
                    {
                        {"AutoOpen", settings.openFolderWhenDone ? "1" : "0"},
                        {"AutoShutDown", settings.shutdownWhenDone ? "1" : "0"},
                        {"DIR", cut(settings.destFolder, kMaxDirLength)},
                        {"Jobs", std::to_string(std::clamp(settings.jobs, 0, kMaxJobs))},
                    },
                    error);
}

bool SaveSelection(const ProfileSelection& s, std::string* error)
{
    {
        std::lock_guard lock(g_settingsMutex);
        g_selection = s;
    }
    auto n = [](int v) { return std::to_string(v); };
    return saveKeys("Video",
                    {
                        {"OutFMT", n(s.OutFMT)},
                        {"VCodec", n(s.VCodec)},
                        {"VFR", n(s.VFR)},
                        {"VBR", n(s.VBR)},
                        {"Size", n(s.Size)},
                        {"Apsect", n(s.Apsect)},
                        {"ACodec", n(s.ACodec)},
                        {"ACH", n(s.ACH)},
                        {"ABR", n(s.ABR)},
                        {"ASR", n(s.ASR)},
                        {"VOL", n(s.VOL)},
                        {"Profile", n(s.Profile)},
                    },
                    error);
}
