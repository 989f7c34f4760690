#pragma once
// The general settings and the stored profile selection, kept in option.ini. Loaded once at start-up;
// written only by SaveOptions / SaveSelection (UI thread, no conversion running).

#include "profiles/ProfileTable.h"

#include <string>

struct AppSettings
{
    std::string productName;    // [Video] Name
    std::string productVersion; // [Video] Ver
    std::string destFolder;     // [Options] DIR, trailing "/" when it is the program folder
    int useScriptInput = 0;     // [Options] Core
    int openFolderWhenDone = 0; // [Options] AutoOpen
    int shutdownWhenDone = 0;   // [Options] AutoShutDown
    int jobs = 0;               // [Options] Jobs: files converted at once; 0 automatic
    // [Online] VideoHost: host (or host:port) of the video site's download addresses. Never written.
    std::string videoHost = "www.youtube.com";
    // [Online] YtDlp: the yt-dlp program to use; empty: found on PATH. Never written.
    std::string ytDlpPath;
};

// Computes the folders, opens (empties) the trace file and reads every key. Settings are read even
// when the trace file cannot be created; a selection outside its lists falls back to the default.
void LoadSettings();
void GetSettings(AppSettings* settings);
void GetSelection(ProfileSelection* selection);
// Store the record process-wide and write [Options] AutoOpen, AutoShutDown, DIR. True when written;
// otherwise `error` names the file and the system's reason, for the user.
bool SaveOptions(const AppSettings& settings, std::string* error = nullptr);
// Store the selection process-wide and write the twelve [Video] keys; false and `error` as above.
bool SaveSelection(const ProfileSelection& selection, std::string* error = nullptr);

// Files a run converts at once for the setting `jobs`: `jobs` itself when positive, else the
// number of online processors, at most 4 (and at least 1).
int EffectiveJobs(int jobs);

// Path of the option.ini in use (program folder, or the per-user folder when that is not writable);
// empty when there is no data folder.
std::string SettingsFilePath();
