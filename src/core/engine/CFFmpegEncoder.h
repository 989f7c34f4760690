#pragma once
// The encoder object: keeps a copy of the job being converted, builds its command line, runs the
// external encoder through a process runner of its own (so that several encoders may convert at
// once) and turns its progress lines into percentages.
// BuildCommandLine/Run: the conversion worker thread. Stop: any thread. bGetMediaFileContent: any
// thread (it touches only the item it is given).

#include "engine/CEncoderBase.h"
#include "engine/CommandLine.h"

#include <atomic>
#include <mutex>
#include <string>

class CFFmpegEncoder final : public CEncoderBase
{
public:
    CFFmpegEncoder() = default;
    ~CFFmpegEncoder() override;

    void BeginJob() override;
    int BuildCommandLine(MediaItem& item) override;
    int Stop() override;
    bool WasStopped() const override { return m_stopped.load() != 0; }
    int Run(const std::string& outputPath, int formatId) override;
    int Init(const EncoderInit* init) override;
    int Close() override { return 1; }
    int bGetMediaFileContent(const std::string& path, MediaItem& item) override;
    int OnProcessEvent(int code, long long value, std::string line, int userValue) override;
    void SetUseScript(int useScript) override { m_useScript = useScript; }

    const MediaItem& job() const { return m_job; }
    const EncoderCommand& command() const { return m_command; }
    int totalSeconds() const { return m_totalSeconds; }
    int failed() const { return m_failed; }
    int finished() const { return m_finished; }

private:
    void report(int percent);
    // The 100 that ends a job's progress, once per job (a stop and the end both ask for it).
    void reportEnd();
    void removeScript();

    MediaItem m_job;
    EncoderCommand m_command;
    // Orders progress reports against a stop from another thread, so that nothing reported after the
    // stop's 100 can land behind it.
    std::mutex m_reportMutex;
    unsigned m_jobId = 0;    // the runner's number of the current job
    bool m_jobBegun = false; // BeginJob ran and the job's Run has not ended yet
    bool m_endReported = false;
    std::string m_scriptPath; // this job's own source script, removed when the job ends
    EncoderProcess m_process;
    std::atomic<long long> m_processHandle{0};
    std::atomic<int> m_finished{0};
    std::atomic<int> m_failed{0};
    std::atomic<int> m_stopped{0}; // the current job was asked to stop
    int m_useScript = 1;
    std::string m_appFolder;
    ProgressCallback m_progressCallback = nullptr;
    void* m_callbackContext = nullptr;
    int m_totalSeconds = 0;
};

// Reads the position from an encoder line: after six words for a source with video, after two for
// one without, a word "time=<seconds>" (the whole seconds are read: "time=12.34" gives 12):
//   w1 w2 w3 w4 w5 w6 time=4.80 ...     (video)
//   w1 w2 time=4.80 ...                 (audio only)
// Only the first 511 characters count. False when the line has no such word.
bool ParseProgressSeconds(const std::string& line, bool hasVideo, int* seconds);
