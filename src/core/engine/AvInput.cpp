#include "engine/AvInput.h"

#include "engine/AvProbe.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/log.h>
}

namespace {

std::atomic<bool> g_cancelled{false};

// libavformat asks this between reads and while it waits; a non-zero answer ends the open or read.
int InterruptAtDeadline(void* opaque)
{
    auto* d = static_cast<Deadline*>(opaque);
    if (!d->passed && std::chrono::steady_clock::now() >= d->at)
        d->passed = true;
    return d->passed || g_cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// Every demuxer but those whose file names other files or addresses to open (playlists, manifests,
// session descriptions) or runs a script: a local file that claims to be one of those (a live
// playlist named x.mp4, say) would otherwise keep the probe reloading it, or reach out to the network.
bool IsRefusedFormat(const AVInputFormat* f)
{
    static const char* const kRefused[] = {"hls",  "dash", "concat", "imf",      "webm_dash_manifest", "sdp",
                                           "rtsp", "rtp",  "sap",    "avisynth", "vapoursynth"};
    bool refused = false;
    for (const char* r : kRefused)
        refused = refused || av_match_name(r, f->name);
    return refused;
}

const std::string& LocalFormatList()
{
    static const std::string list = [] {
        std::string names;
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if (!f->name || IsRefusedFormat(f))
                continue;
            if (!names.empty())
                names += ',';
            names += f->name;
        }
        return names;
    }();
    return list;
}

} // namespace

// The flag the interrupt reads; declared with the probe, whose callers cancel.
void CancelProbes()
{
    g_cancelled = true;
}

bool ProbesCancelled()
{
    return g_cancelled.load();
}

std::string WhyNotAMediaFile(const std::string& path)
{
    struct stat st = {};
    if (path.empty())
        return "no file name given";
    if (::stat(path.c_str(), &st) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a media file";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (st.st_size == 0)
        return "file is empty";
    return {};
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool LooksLikeRefusedFormat(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<unsigned char> head(4096 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const size_t n = std::fread(head.data(), 1, 4096, file);
    std::fclose(file);
    AVProbeData pd = {};
    pd.filename = path.c_str();
    pd.buf = head.data();
    pd.buf_size = static_cast<int>(n);
    const AVInputFormat* f = av_probe_input_format(&pd, 1);
    return f && f->name && IsRefusedFormat(f);
}

LocalInput::LocalInput(std::chrono::milliseconds limit)
{
    av_log_set_level(AV_LOG_QUIET);
    m_deadline.at = std::chrono::steady_clock::now() + limit;
}

LocalInput::~LocalInput()
{
    if (m_ctx)
        avformat_close_input(&m_ctx);
}

bool LocalInput::allocate()
{
    m_ctx = avformat_alloc_context();
    return m_ctx != nullptr;
}

int LocalInput::open(const std::string& path)
{
    m_ctx->interrupt_callback.callback = &InterruptAtDeadline;
    m_ctx->interrupt_callback.opaque = &m_deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", LocalFormatList().c_str(), 0);
    // "file:" keeps a path such as "clip:1.mp4" from being read as a protocol name.
    const std::string url = "file:" + path;
    const int rc = avformat_open_input(&m_ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        m_ctx = nullptr; // freed by the failed open
    return rc;
}
