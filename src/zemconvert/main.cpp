// zemconvert: converts media files from a terminal with the engine of Zem Video Converter.
#include "ZemConvert.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/Trace.h"
#include "profiles/ProfileFile.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Its own trace: a run beside an open window must not empty the window's zem.dbg.
    TraceSetFileName("zemconvert.dbg");
    InitAppFolder();

    std::vector<std::string> args(argv + 1, argv + argc);
    ZemConvertOptions options;
    std::string error;
    if (!ParseZemConvertArgs(args, &options, &error)) {
        std::cerr << "zemconvert: " << error << "\n" << ZemConvertUsage();
        return kExitUsage;
    }

    // Ctrl-C, SIGTERM and a closed terminal are taken by one thread, which asks the encoder to quit
    // with its key; the encoder runs in its own process group, so the terminal's signal skips it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([stopSignals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) == 0)
                RequestInterrupt();
        }
    }).detach();

    if (std::string problem = DataFolderProblem(); !problem.empty() && !options.help) {
        std::cerr << "zemconvert: " << problem << "\n";
        return kExitFailed;
    }
    // Before the settings: a stored choice of a quality-based format is checked against them.
    const std::vector<std::string> profileProblems = LoadProgramProfileFiles();
    LoadSettings(); // empties the trace log, as the program does at each start
    if (!profileProblems.empty()) {
        ReportProfileProblems(profileProblems);
        for (const std::string& problem : profileProblems)
            std::cerr << "zemconvert: " << problem << "\n";
    }
    const int status = RunZemConvert(options, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
    TraceClose();
    return status;
}
