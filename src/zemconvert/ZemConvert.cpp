// The run of zemconvert: the profile and destination chosen, each file probed and planned, then
// converted a few at once or, with --watch, as files arrive; the outcome in the exit status.

#include "ZemConvert.h"

#include "ProgressBoard.h"
#include "WatchFolder.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/SystemActions.h"
#include "app/Trace.h"
#include "engine/CEncoderCntl.h"
#include "engine/AvProbe.h"
#include "engine/CommandLine.h"
#include "engine/JobPreparation.h"
#include "engine/MediaProbe.h"
#include "engine/SizeEstimate.h"
#include "profiles/ProfileTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_interrupted{0};
// Every controller that may be converting; the signal thread stops them all.
std::mutex g_controllersMutex;
std::vector<CEncoderCntl*> g_controllers;

std::string displayName(const std::string& path)
{
    return fs::path(path).filename().string();
}

struct Job
{
    std::string source;
    MediaItem item;
    std::string outputPath;
};

bool resolveFormat(const std::string& text, int* index)
{
    const auto& formats = OutputFormats();
    if (IsDigits(text) && text.size() < 4) {
        int i = std::stoi(text);
        if (i < static_cast<int>(formats.size())) {
            *index = i;
            return true;
        }
        return false;
    }
    *index = FindFormatByTitle(text);
    return *index >= 0;
}

bool resolveProfile(const OutputFormat& format, const std::string& text, int* row)
{
    if (IsDigits(text) && text.size() < 4) {
        int i = std::stoi(text);
        if (i < format.rowCount()) {
            *row = i;
            return true;
        }
        return false;
    }
    *row = FindRowByName(format, text);
    return *row >= 0;
}

void printList(std::ostream& out, const ProfileSelection& stored)
{
    out << "Output formats and their profiles (* marks the stored choice).\n"
           "Give --format and --profile the number or the exact text.\n";
    const auto& formats = OutputFormats();
    for (int f = 0; f < static_cast<int>(formats.size()); ++f) {
        out << (f == stored.OutFMT ? "* " : "  ") << f << "  " << formats[f].title << "\n";
        for (int r = 0; r < formats[f].rowCount(); ++r) {
            const bool mark = f == stored.OutFMT && r == stored.Profile;
            const OutputProfile& row = formats[f].rows[r];
            out << "      " << (mark ? "* " : "  ") << r << "  " << row.name;
            if (!row.description.empty())
                out << "  -- " << row.description;
            out << "\n";
        }
    }
}

} // namespace

void RequestInterrupt()
{
    g_interrupted = 1;
    InterruptWatch();
    // The files are all probed before the first conversion starts; a stop then must not wait for them.
    CancelProbes();
    std::lock_guard lock(g_controllersMutex);
    for (CEncoderCntl* cntl : g_controllers)
        cntl->Stop();
}

namespace {

// What every file of a run shares: the profile, where the outputs go, and the encoder's folder.
struct RunSetup
{
    const OutputFormat* format = nullptr;
    OutputProfile profile;
    AppSettings settings;
    std::string dest;
    std::string appFolder;
};

// The profile: the stored selection rebuilt as the program does at start-up, or a table row.
int chooseProfile(const ZemConvertOptions& options, const ProfileSelection& stored, std::ostream& err,
                  RunSetup* setup)
{
    ProfileState state;
    state.selection = stored;
    ApplyStartupSelection(state);
    int formatIndex = stored.OutFMT;
    setup->profile = state.runProfile;
    if (!options.format.empty() && !resolveFormat(options.format, &formatIndex)) {
        err << "zemconvert: unknown output format \"" << options.format << "\" (see zemconvert --list)\n";
        return kExitUsage;
    }
    const OutputFormat& format = OutputFormats()[formatIndex];
    setup->format = &format;
    if (!options.profile.empty()) {
        int row = 0;
        if (!resolveProfile(format, options.profile, &row)) {
            err << "zemconvert: no profile \"" << options.profile << "\" in \"" << format.title
                << "\" (see zemconvert --list)\n";
            return kExitUsage;
        }
        setup->profile = format.rows[row];
    } else if (!options.format.empty()) {
        setup->profile = format.rows[0];
    }
    return kExitOk;
}

// The destination folder (created when missing) and the encoder the run needs.
int prepareOutputs(const ZemConvertOptions& options, std::ostream& err, RunSetup* setup)
{
    GetSettings(&setup->settings);
    std::string dest = options.dest.empty() ? setup->settings.destFolder : options.dest;
    if (dest.empty())
        dest = DefaultDestination();
    if (dest.empty()) {
        err << "zemconvert: there is no folder to write to: give one with --dest\n";
        return kExitUsage;
    }
    if (dest.back() != '/')
        dest += '/';
    // The encoder would read a folder named "-odir" as one of its options.
    setup->dest = AbsolutePath(dest);
    std::error_code ec;
    fs::create_directories(setup->dest, ec);
    if (!fs::is_directory(setup->dest, ec)) {
        err << "zemconvert: " << setup->dest << ": destination folder cannot be created\n";
        return kExitFailed;
    }

    setup->appFolder = AppFolder();
    const std::string encoder = setup->appFolder + kEncoderName;
    if (::access(encoder.c_str(), X_OK) != 0) {
        err << "zemconvert: " << encoder << ": encoder not found\n";
        return kExitFailed;
    }
    return kExitOk;
}

// One encoder controller for each file converting at once, reachable by the signal thread for as
// long as they live.
class ControllerPool
{
public:
    ControllerPool(int count, const RunSetup& setup, ProgressBoard& board)
    {
        for (int k = 0; k < count; ++k) {
            m_owned.push_back(std::make_unique<CEncoderCntl>());
            EncoderInit init;
            init.useScript = setup.settings.useScriptInput == 1 ? 1 : 0;
            init.progressCallback = &ProgressBoard::callback;
            init.callbackContext = board.slot(k);
            init.appFolder = setup.appFolder;
            m_owned.back()->Create(&init);
        }
        std::lock_guard lock(g_controllersMutex);
        for (const auto& cntl : m_owned)
            g_controllers.push_back(cntl.get());
    }

    // Once the signal thread can no longer reach the controllers (a stop it is sending holds the
    // lock until it is sent, progress report included), they and the board may go.
    ~ControllerPool()
    {
        std::lock_guard lock(g_controllersMutex);
        std::erase_if(g_controllers, [this](CEncoderCntl* c) {
            return std::any_of(m_owned.begin(), m_owned.end(), [c](const auto& own) { return own.get() == c; });
        });
    }

    CEncoderCntl& at(int k) { return *m_owned[static_cast<std::size_t>(k)]; }

private:
    std::vector<std::unique_ptr<CEncoderCntl>> m_owned;
};

// Probes one file and prepares its job; any problem ends the run before anything is converted.
// `outputs` maps each output path claimed so far to the file that claimed it.
int planJob(const std::string& file, const ZemConvertOptions& options, const RunSetup& setup, CEncoderCntl& cntl,
            std::map<std::string, std::string>& outputs, std::ostream& err, std::vector<Job>& jobs)
{
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        err << "zemconvert: " << file << ": no such file\n";
        return kExitFailed;
    }
    if (!fs::is_regular_file(file, ec)) {
        err << "zemconvert: " << file << ": not a regular file\n";
        return kExitFailed;
    }
    const std::string source = fs::absolute(file, ec).lexically_normal().string();
    if (source.size() > kMaxPathChars) {
        err << "zemconvert: " << file << ": path longer than " << kMaxPathChars << " characters\n";
        return kExitFailed;
    }
    Job job;
    job.source = file;
    job.item.srcPath = source;
    const int probed = cntl.GetMediaInfo(source.c_str(), &job.item);
    if (g_interrupted) {
        err << "zemconvert: stopped while reading " << file << ", nothing converted\n";
        return kExitInterrupted;
    }
    if (probed != 1) {
        err << "zemconvert: " << file << ": unsupported or unreadable media\n";
        return kExitFailed;
    }
    MediaItem& item = job.item;
    const long long length = ApplyPlayLengthRule(item);
    // Past the file's end nothing would be converted, whatever --end says.
    if (!options.start.empty() && MarkSeconds(options.start) >= length) {
        err << "zemconvert: " << file << ": --start " << options.start << " does not lie before its end ("
            << FormatHms(length) << ")\n";
        return kExitUsage;
    }

    JobInputs in;
    in.destPath = setup.dest;
    in.startTime = options.start.empty() ? "00:00:00" : options.start;
    in.endTime = options.end.empty() ? FormatHms(length) : options.end;
    in.profile = setup.profile;
    in.formatId = setup.format->formatId;
    in.scriptFolder = DataFolder();
    PrepareJob(item, in);
    if (const std::string refusal = JobRefusal(item); !refusal.empty()) {
        err << "zemconvert: " << refusal << "\n";
        return kExitFailed;
    }
    if (std::string why; options.sizeMegabytes > 0 && !FitJobToSize(item, options.sizeMegabytes, setup.appFolder, &why)) {
        err << "zemconvert: " << file << ": --size " << options.sizeMegabytes << ": " << why << "\n";
        return kExitUsage;
    }

    job.outputPath = FinalOutputPath(item, setup.appFolder);
    if (job.outputPath.empty()) {
        err << "zemconvert: " << file << ": the profile \"" << setup.profile.name << "\" has no output container\n";
        return kExitFailed;
    }
    // Without --overwrite every output gets a free name of its own when it is converted.
    if (options.overwrite) {
        if (OutputOverwritesSource(item, setup.appFolder)) {
            err << "zemconvert: " << file << ": the output would overwrite the source; choose another --dest\n";
            return kExitFailed;
        }
        if (auto [it, fresh] = outputs.emplace(job.outputPath, file); !fresh) {
            err << "zemconvert: " << file << ": its output " << job.outputPath << " would overwrite that of "
                << it->second << "\n";
            return kExitFailed;
        }
    }
    jobs.push_back(std::move(job));
    return kExitOk;
}

enum class Outcome
{
    Written,
    Stopped, // interrupted: the run ends, as it does after a failure
    Failed,
};

// Converts one job into its claimed output and reports how it went on the board.
// With `partialStem` (the output's name without its extension), a stopped file's output is moved to
// "<stem> (partial)<ext>", as the window's Stop does.
Outcome convertJob(Job& job, CEncoderCntl& cntl, ProgressBoard& board, int k, const OutputClaim& claim,
                   const std::string* partialStem = nullptr)
{
    ProgressBoard::Slot* slot = board.slot(k);
    board.start(slot, displayName(job.source));
    const int result = cntl.Convert(&job.item);
    board.finish(slot);
    const bool written = result == 1 && OutputWrittenSince(claim);
    if (!written)
        ReleaseClaim(claim);
    if (g_interrupted && written && partialStem) {
        const std::string kept = KeepAsPartial(claim, *partialStem, claim.path.substr(partialStem->size()));
        board.message("zemconvert: " + job.source + ": stopped, partial output kept: " + kept, true);
        return Outcome::Stopped;
    }
    if (g_interrupted) {
        board.message("zemconvert: " + job.source + ": stopped" +
                          (written ? ", output kept up to that point: " + job.item.outPath : std::string(", no output")),
                      true);
        return Outcome::Stopped;
    }
    if (!written) {
        board.message("zemconvert: " + job.source + ": conversion failed, no output written (see the trace file " +
                          TraceFilePath() + ")",
                      true);
        return Outcome::Failed;
    }
    board.message(job.source + " -> " + job.item.outPath);
    return Outcome::Written;
}

// Up to the pool's size files convert at once, started in the order given; after a failure no
// further file starts, and the ones converting finish. True when one failed.
bool runJobs(std::vector<Job>& jobs, int jobCount, ControllerPool& pool, ProgressBoard& board, const RunSetup& setup,
             bool overwrite)
{
    std::mutex queueMutex;
    std::size_t next = 0;
    bool failed = false;
    auto worker = [&](int k) {
        for (;;) {
            Job* job = nullptr;
            OutputClaim claim;
            {
                std::lock_guard lock(queueMutex);
                if (failed || g_interrupted || next >= jobs.size())
                    return;
                job = &jobs[next++];
                // Claimed in order under the lock, so numbered names follow the order of the files.
                if (!ClaimJobOutput(job->item, setup.appFolder, overwrite, &claim)) {
                    failed = true;
                    board.message("zemconvert: " + claim.path + ": cannot create the output file: " +
                                      std::strerror(claim.error),
                                  true);
                    return;
                }
            }
            const Outcome outcome = convertJob(*job, pool.at(k), board, k, claim);
            if (outcome == Outcome::Failed) {
                std::lock_guard lock(queueMutex);
                failed = true;
            }
            if (outcome != Outcome::Written)
                return;
        }
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < jobCount; ++k)
        workers.emplace_back(worker, k);
    worker(0);
    for (std::thread& t : workers)
        t.join();
    return failed;
}

// --watch: each complete file of the folder converted as if it had been named on the command line.
int watchFolder(const ZemConvertOptions& options, const RunSetup& setup, ControllerPool& pool, ProgressBoard& board,
                int jobCount, std::ostream& err)
{
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(options.watch, ec), ec);
    if (ec || !fs::is_directory(folder, ec)) {
        err << "zemconvert: " << options.watch << ": no such folder to watch\n";
        return kExitUsage;
    }
    // Outputs written into the watched folder would be taken as new files and converted again.
    if (fs::equivalent(folder, setup.dest, ec)) {
        err << "zemconvert: the destination must not be the watched folder itself; give --dest a folder inside "
               "it or elsewhere\n";
        return kExitUsage;
    }
    WatchSettings watch;
    watch.folder = folder.string();
    watch.recordPath = setup.dest + ".zemconvert-watch";
    watch.jobs = jobCount;
    const ConvertWatched convert = [&](const std::string& path, int k) {
        std::ostringstream problem;
        std::vector<Job> jobs;
        std::map<std::string, std::string> outputs;
        if (const int code = planJob(path, options, setup, pool.at(k), outputs, problem, jobs); code != kExitOk) {
            std::string text = problem.str();
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            board.message(text, true);
            return code == kExitInterrupted ? WatchOutcome::Stopped : WatchOutcome::Failed;
        }
        Job& job = jobs.front();
        OutputClaim claim;
        if (!ClaimJobOutput(job.item, setup.appFolder, options.overwrite, &claim)) {
            board.message("zemconvert: " + claim.path + ": cannot create the output file: " + std::strerror(claim.error),
                          true);
            return WatchOutcome::Failed;
        }
        const std::string stem = job.item.outPath;
        switch (convertJob(job, pool.at(k), board, k, claim, &stem)) {
        case Outcome::Written:
            return WatchOutcome::Converted;
        case Outcome::Stopped:
            return WatchOutcome::Stopped;
        case Outcome::Failed:
            break;
        }
        return WatchOutcome::Failed;
    };
    return RunWatch(watch, convert, [&board](const std::string& line, bool error) { board.message(line, error); });
}

} // namespace

int RunZemConvert(const ZemConvertOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    if (options.help) {
        out << ZemConvertUsage();
        return kExitOk;
    }
    ProfileSelection stored;
    GetSelection(&stored);
    if (options.list) {
        printList(out, stored);
        return kExitOk;
    }

    RunSetup setup;
    if (const int code = chooseProfile(options, stored, err, &setup); code != kExitOk)
        return code;
    if (const int code = prepareOutputs(options, err, &setup); code != kExitOk)
        return code;

    const int jobCount = options.jobs >= 0 ? EffectiveJobs(options.jobs) : EffectiveJobs(setup.settings.jobs);
    ProgressBoard board(out, err, terminal, jobCount, static_cast<int>(options.files.size()));
    ControllerPool pool(jobCount, setup, board); // destroyed before the board its controllers report to
    if (!options.watch.empty())
        return watchFolder(options, setup, pool, board, jobCount, err);

    // Every file is probed and checked before the first conversion, as adding files to the list does.
    std::vector<Job> jobs;
    std::map<std::string, std::string> outputs;
    for (const std::string& file : options.files)
        if (const int code = planJob(file, options, setup, pool.at(0), outputs, err, jobs); code != kExitOk)
            return code;

    const bool failed = runJobs(jobs, jobCount, pool, board, setup, options.overwrite);
    if (g_interrupted)
        return kExitInterrupted;
    return failed ? kExitFailed : kExitOk;
}
