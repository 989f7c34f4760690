#include "engine/CFFmpegEncoder.h"

#include "download/WriteWholeFile.h"

#include "app/AppFolder.h"
#include "app/Trace.h"
#include "engine/JobPreparation.h"
#include "engine/MediaProbe.h"
#include "engine/SourceScript.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void traceErrorInfo(const std::string& text)
{
    // acm's notes (a track left out, where a stream copy was cut) are what it did, not what went wrong.
    constexpr std::string_view kNote = "acm: note: ";
    if (text.starts_with(kNote))
        TraceWrite(("Module:ffff06,Line:PostMessage,Note :" + text.substr(kNote.size())).c_str());
    else
        TraceWrite(("Module:ffff06,Line:PostMessage,Error Info :" + text).c_str());
}

} // namespace

bool ParseProgressSeconds(const std::string& line, bool hasVideo, int* seconds)
{
    char copy[512];
    std::size_t n = std::min<std::size_t>(line.size(), 511);
    std::memcpy(copy, line.data(), n);
    copy[n] = '\0';
    int value = 0;
    const char* format = hasVideo ? "%*s %*s %*s %*s %*s %*s time=%d" : "%*s %*s time=%d";
    if (std::sscanf(copy, format, &value) != 1)
        return false;
    *seconds = value;
    return true;
}

CFFmpegEncoder::~CFFmpegEncoder()
{
    removeScript();
    m_process.Forget(this);
}

int CFFmpegEncoder::Init(const EncoderInit* init)
{
    if (!init || !init->progressCallback)
        return 0;
    m_progressCallback = init->progressCallback;
    m_callbackContext = init->callbackContext;
    m_useScript = init->useScript;
    m_appFolder = init->appFolder;
    return 1;
}

void CFFmpegEncoder::report(int percent)
{
    if (m_progressCallback)
        m_progressCallback(percent, m_callbackContext);
}

void CFFmpegEncoder::reportEnd()
{
    if (!m_endReported) {
        m_endReported = true;
        report(100);
    }
}

void CFFmpegEncoder::removeScript()
{
    if (!m_scriptPath.empty()) {
        ::unlink(m_scriptPath.c_str());
        m_scriptPath.clear();
    }
}

void CFFmpegEncoder::BeginJob()
{
    std::lock_guard lock(m_reportMutex);
    m_jobId = m_process.BeginJob(this);
    m_jobBegun = true;
    m_finished = 0;
    m_failed = 0;
    m_stopped = 0;
    m_endReported = false;
    m_processHandle = 0;
}

int CFFmpegEncoder::BuildCommandLine(MediaItem& item)
{
    try {
        if (!m_jobBegun)
            BeginJob();
        removeScript();
        m_job = item;
        // The encoder reads its arguments as options where they start with "-": give it whole paths.
        m_job.srcPath = AbsolutePath(m_job.srcPath);
        m_job.outPath = AbsolutePath(m_job.outPath);

        bool scriptInput = false;
        // acm reads the source itself for a quality-based profile: a script would hide its streams.
        if (m_job.probedByDetector == 1 && m_job.modern.empty()) {
            m_job.probedByDetector = m_useScript;
            if (m_useScript == 1 && WriteSourceScript(m_job.avsPath, m_job.srcPath, &m_scriptPath) == 1) {
                scriptInput = true;
                m_job.avsPath = m_scriptPath;
                item.avsPath = m_scriptPath;
            }
        }

        m_command = ::BuildCommandLine(m_job, m_appFolder, scriptInput);
        m_totalSeconds = m_command.totalSeconds;
        int result = m_command.result;
        if (result == 1 && !m_command.playerPagePath.empty()) {
            if (WriteWholeFile(m_command.playerPagePath, m_command.playerPage.data(), m_command.playerPage.size()) != 0)
                result = 0;
        }
        if (result == 1) {
            m_job.outPath += m_command.extension;
            item.outPath = m_job.outPath;
        } else {
            removeScript();
            m_jobBegun = false;
        }
        // On a line of its own: the encoder's output follows it in the trace.
        TraceWrite((m_command.traceText() + "\r\n").c_str());
        return result;
    } catch (...) {
        removeScript();
        m_jobBegun = false;
        TraceWrite("Module:.\\COMMON\\CFFmpegEncode,Line:363,Unable to get output video convert interface");
        return 0;
    }
}

int CFFmpegEncoder::Run(const std::string&, int)
{
    EncoderProcess& process = m_process;
    process.Prepare(m_command.args, m_command.text, this, 0);
    const int executed = process.Execute();
    m_jobBegun = false;
    removeScript();
    if (executed == 0)
        return 0;
    // Its own verdict counts too: an encoder that failed, or was killed, wrote nothing to keep.
    if (!process.exitedCleanly()) {
        const int status = process.exitStatus();
        const std::string how = status < 0            ? std::string("was not collected")
                                : WIFSIGNALED(status) ? "was ended by signal " + std::to_string(WTERMSIG(status))
                                                      : "ended with status " + std::to_string(WEXITSTATUS(status));
        TraceWrite(("Module:ffff06,Line:Run,the encoder " + how + "\r\n").c_str());
        return 0;
    }
    return m_failed == 0 ? 1 : 0;
}

int CFFmpegEncoder::Stop()
{
    try {
        m_process.RequestStop();
    } catch (...) {
    }
    return 1;
}

int CFFmpegEncoder::OnProcessEvent(int code, long long value, std::string line, int)
{
    std::lock_guard lock(m_reportMutex);
    switch (code) {
    case EventStopRequested:
        // A stop meant for a job that has ended since is for nothing. The progress stays where the
        // stop found it: the file was not converted to its end.
        if (static_cast<unsigned long long>(value) == m_jobId) {
            m_finished = 1;
            m_stopped = 1;
        }
        return 1;
    case EventStarted:
        m_processHandle = value;
        return 1;
    case EventEnded:
        m_finished = 1;
        reportEnd();
        return m_failed == 0 ? 1 : 0;
    default:
        break;
    }

    if (m_finished == 1 || line.empty())
        return 1;
    const std::string copy = line.substr(0, 511);
    int position = 0;
    // acm words its lines after what it writes: a sound-only output of a film has the short form.
    const bool outputHasVideo = m_job.hasVideo != 0 && m_job.modern.video != "none";
    if (!ParseProgressSeconds(copy, outputHasVideo, &position)) {
        traceErrorInfo(copy);
        return m_failed == 0 ? 1 : 0;
    }
    if (m_totalSeconds == 0) {
        // No length to divide by: the conversion cannot be followed and counts as failed.
        m_failed = 1;
        m_finished = 1;
        traceErrorInfo(copy);
        return 0;
    }
    const long long percent = static_cast<long long>(position) * 100 / m_totalSeconds;
    report(percent >= 1 && percent <= 99 ? static_cast<int>(percent) : 0);
    return m_failed == 0 ? 1 : 0;
}

int CFFmpegEncoder::bGetMediaFileContent(const std::string& path, MediaItem& item)
{
    const std::string folder = m_appFolder.empty() ? AppFolder() : m_appFolder;
    auto encoderPath = [&]() -> int {
        int seconds = 0, width = 0, height = 0, video = 0, audio = 0;
        const int probed = ProbeWithEncoder(folder, path, &seconds, &width, &height, &video, &audio);
        item.source.width = width;
        item.source.height = height;
        // The line gives stream counts; the job record keeps presence flags.
        item.hasVideo = video > 0 ? 1 : 0;
        item.hasAudio = audio > 0 ? 1 : 0;
        if (probed != 1)
            return 0;
        if (item.hasVideo == 0)
            item.source.audioDuration = seconds + 1.0;
        else
            item.source.duration = seconds + 1.0;
        item.probedByDetector = 0;
        return 1;
    };

    try {
        DetectorExtras extras;
        ProbeWithDetector(path, item, &extras);
        if (item.source.duration > 0 && item.source.width >= 1 && item.source.height >= 1 && item.hasVideo != 0) {
            item.source.audioBitrate = extras.audioBitrate;
            item.source.sampleRate = extras.sampleRate;
            item.probedByDetector = 1;
            item.source.duration += 1.0;
            return 1;
        }
        return encoderPath();
    } catch (...) {
        try {
            if (encoderPath() == 1)
                return 1;
        } catch (...) {
        }
        TraceWrite("Module:ffff06,bGetMediaFileContent raise exception");
        return 0;
    }
}
