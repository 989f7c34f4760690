/*
 * Drives a libmpv player that shows one local file in a Qt widget. CreateGraph must come first: it
 * makes a player held to fixed options, with a software render context. RenderFile probes the
 * file, pins the player to the probe's format, and waits on the calling thread until the file
 * loads, fails or runs out of time. The player's callbacks then only queue drainEventsQueued and
 * frameReadyQueued on this object's thread, which draws into a PreviewVideoWidget's QImage.
 * ReleaseGraph unhooks the callbacks and hands teardown to a background Closer thread.
 */
#include "mediatools/CPreviewGraph.h"

#include "engine/AvProbe.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Shows the last frame the player rendered; black until there is one.
class PreviewVideoWidget : public QWidget
{
public:
    explicit PreviewVideoWidget(QWidget* host) : QWidget(host)
    {
        // paintEvent covers every pixel, first black and then the frame, so Qt need not clear the
        // background.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName("previewVideo");
    }
    // Sized to the widget by renderFrame and drawn unscaled at the top left.
    QImage frame;
    std::function<void()> onResize;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!frame.isNull())
            p.drawImage(0, 0, frame);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onResize)
            onResize();
    }
};

namespace {

// Process-wide and read by each CreateGraph, so a change reaches only players made afterwards;
// empty keeps the player's default output.
std::string& audioOutput()
{
    static std::string name;
    return name;
}

// Process-wide bound for RenderFile, covering the probe and the load together.
int& openTimeoutMs()
{
    static int ms = CPreviewGraph::kOpenTimeoutMs;
    return ms;
}

// Tearing a player down waits for its threads; that happens here, never on the GUI thread. The
// program's end joins whatever is still closing.
class Closer
{
public:
    ~Closer()
    {
        std::lock_guard lock(m_mutex);
        for (auto& job : m_jobs)
            job.thread.join();
    }
    // Joins and drops the jobs already done, so the list holds only closings still running, then
    // starts one more.
    void close(mpv_handle* mpv, mpv_render_context* render)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_jobs.push_back({std::thread([mpv, render, done] {
                              // The render context goes first, because libmpv requires it to be
                              // freed before its player is destroyed.
                              if (render)
                                  mpv_render_context_free(render);
                              mpv_terminate_destroy(mpv);
                              done->store(true);
                          }),
                          done});
    }

private:
    struct Job
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::list<Job> m_jobs;
};

// Built on first use; at exit its destructor joins the closings still running.
Closer& closer()
{
    static Closer instance;
    return instance;
}

// libmpv calls this on its own threads, where no mpv call may be made, so it only queues a drain
// on this object's thread.
void onWakeup(void* context)
{
    QMetaObject::invokeMethod(static_cast<QObject*>(context), "drainEventsQueued", Qt::QueuedConnection);
}

} // namespace

CPreviewGraph::CPreviewGraph() = default;

CPreviewGraph::~CPreviewGraph()
{
    ReleaseGraph();
}

void CPreviewGraph::SetAudioOutput(const std::string& name)
{
    audioOutput() = name;
}

void CPreviewGraph::SetOpenTimeout(int ms)
{
    // Zero or a negative value restores kOpenTimeoutMs.
    openTimeoutMs() = ms > 0 ? ms : kOpenTimeoutMs;
}

int CPreviewGraph::OpenTimeout()
{
    return openTimeoutMs();
}

// False when a player exists already or when any step fails; each failing step destroys the
// half-made player, so m_mpv stays null.
bool CPreviewGraph::CreateGraph()
{
    if (m_mpv)
        return false;
    // libmpv reads numbers with the C library and refuses to start under a locale with another
    // decimal separator; Qt has set the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return false;
    // The player sees one local file, read as the probe read it, and nothing the user's or the file's
    // configuration would add: no config files, scripts, web-video hook or saved positions; no
    // playlist, edit list or reference to another file or address is followed; its read-ahead is
    // bounded. A player that cannot be held to one of these is not used at all.
    const std::pair<const char*, std::string> required[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"resume-playback", "no"},
        {"save-position-on-quit", "no"},
        {"demuxer", "lavf"},
        {"access-references", "no"},
        {"load-unsafe-playlists", "no"},
        {"ordered-chapters", "no"},
        {"demuxer-lavf-o", "protocol_whitelist=file"},
        {"cache", "no"},
        {"demuxer-max-bytes", "32MiB"},
        {"demuxer-max-back-bytes", "8MiB"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"terminal", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"idle", "yes"},
        {"pause", "yes"},
        {"keep-open", "always"},
        {"hwdec", "no"},
        {"vo", "libmpv"},
    };
    for (const auto& [name, value] : required) {
        if (mpv_set_option_string(mpv, name, value.c_str()) < 0) {
            mpv_terminate_destroy(mpv);
            return false;
        }
    }
    // Built-in helper scripts some player versions have; the others do not know these names.
    for (const char* name : {"load-stats-overlay", "load-osd-console", "load-auto-profiles"})
        mpv_set_option_string(mpv, name, "no");
    if (!audioOutput().empty())
        mpv_set_option_string(mpv, "ao", audioOutput().c_str());
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return false;
    }
    // Software rendering: frames are written into memory that renderFrame supplies, not into a GL
    // surface.
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context* render = nullptr;
    if (mpv_render_context_create(&render, mpv, params) < 0) {
        mpv_terminate_destroy(mpv);
        return false;
    }
    m_mpv = mpv;
    m_render = render;
    // Runs on a player thread whenever a frame may be ready; it queues frameReadyQueued on this
    // object instead of rendering there.
    mpv_render_context_set_update_callback(
        m_render,
        [](void* context) {
            QMetaObject::invokeMethod(static_cast<QObject*>(context), "frameReadyQueued", Qt::QueuedConnection);
        },
        this);
    mpv_set_wakeup_callback(m_mpv, onWakeup, this);
    // A new player has no file, so it counts as Stopped, and inState stays false until a file
    // loads.
    m_state = State::Stopped;
    return true;
}

void CPreviewGraph::ReleaseGraph()
{
    if (m_mpv) {
        // After these two calls no callback of the old player reaches this object.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        if (m_render)
            mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        // Destroying the player waits for its threads, so that happens on a Closer thread while
        // this returns at once.
        closer().close(m_mpv, m_render);
    }
    // Every field goes back to its state before CreateGraph, whether or not there was a player.
    m_mpv = nullptr;
    m_render = nullptr;
    delete m_video.data();
    m_video = nullptr;
    m_notify = nullptr;
    m_loaded = false;
    m_loadEnded = false;
    m_openTimedOut = false;
    m_state = State::Stopped;
}

bool CPreviewGraph::RenderFile(const std::string& path)
{
    if (!m_mpv || path.empty())
        return false;
    m_loaded = false;
    m_loadEnded = false;
    m_openTimedOut = false;
    // One clock covers both the probe and the load: with a 5000 ms bound and a probe that takes
    // 1200 ms, the load may wait 3800 ms.
    const int bound = openTimeoutMs();
    QElapsedTimer clock;
    clock.start();

    // The player has readers of its own (edit lists, playlists) that take a file for something the
    // probe does not; it gets the probe's reading of the file, or nothing.
    const AvProbeResult probe = AvProbeFile(path, std::chrono::milliseconds(bound));
    if (!probe.ok || probe.formatName.empty()) {
        // Counted as timed out only when the probe used the whole bound, not when it found nothing
        // it could read.
        m_openTimedOut = clock.elapsed() >= bound;
        return false;
    }
    // "mov,mp4,m4a,3gp,3g2,mj2": any one name finds the reader.
    const std::string format = probe.formatName.substr(0, probe.formatName.find(','));
    // Pinning the format makes the player read the file with the probe's reader: "mov,mp4,m4a"
    // gives "mov", and a name with no comma is used whole.
    if (mpv_set_property_string(m_mpv, "demuxer-lavf-format", format.c_str()) < 0)
        return false;

    // Loaded asynchronously so that the loop below, not the player, keeps the bound.
    const char* command[] = {"loadfile", path.c_str(), nullptr};
    if (mpv_command_async(m_mpv, 0, command) < 0)
        return false;
    while (!m_loaded && !m_loadEnded) {
        const qint64 left = bound - clock.elapsed();
        if (left <= 0)
            break;
        // Each wait lasts at most the time left (250 ms left waits 0.25 s); an MPV_EVENT_NONE
        // means the wait ran out.
        const mpv_event* event = mpv_wait_event(m_mpv, double(left) / 1000.0);
        if (event->event_id != MPV_EVENT_NONE)
            handleEvent(*event);
    }
    if (!m_loaded && !m_loadEnded) {
        // Still opening: stop it rather than let it go on reading in the background.
        m_openTimedOut = true;
        const char* stop[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, stop);
    }
    // The player was created paused, so a loaded file starts as Paused.
    if (m_loaded)
        m_state = State::Paused;
    return m_loaded;
}

// Returns false only for MPV_EVENT_NONE, the empty queue, which ends drainEvents; every other
// event is passed on to m_notify as kNotifyEvent.
bool CPreviewGraph::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_FILE_LOADED:
        m_loaded = true;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // An end with no load before it, or any end by error or redirect, counts as a failed load;
        // a loaded file ending for another reason, such as reaching its end or a stop, keeps
        // m_loaded set.
        if (!m_loaded || end->reason == MPV_END_FILE_REASON_ERROR || end->reason == MPV_END_FILE_REASON_REDIRECT) {
            // A file that turned out to be a playlist is not followed into the files it names.
            if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
                const char* stop[] = {"stop", nullptr};
                mpv_command_async(m_mpv, 0, stop);
            }
            m_loaded = false;
            m_loadEnded = true;
        }
        break;
    }
    case MPV_EVENT_NONE:
        return false;
    default:
        break;
    }
    if (m_notify)
        QCoreApplication::postEvent(m_notify, new QEvent(kNotifyEvent));
    return true;
}

void CPreviewGraph::drainEvents()
{
    // A zero timeout returns at once, so this handles only what is queued; m_mpv is checked again
    // on each pass.
    while (m_mpv) {
        const mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (!handleEvent(*event))
            break;
    }
}

// With onlyWhenNew the draw is skipped unless the player has a new frame, while a resize passes
// false to redraw at the new size. Nothing is drawn without a widget of positive size.
void CPreviewGraph::renderFrame(bool onlyWhenNew)
{
    if (!m_render)
        return;
    const bool fresh = (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME) != 0;
    if (onlyWhenNew && !fresh)
        return;
    if (!m_video || m_video->width() <= 0 || m_video->height() <= 0)
        return;
    QImage& image = m_video->frame;
    // The rgb0 format below matches this image: four bytes per pixel, red first, the last byte
    // unused. The image is remade only when the widget's size changes.
    if (image.size() != m_video->size())
        image = QImage(m_video->size(), QImage::Format_RGBX8888);
    if (image.isNull())
        return;
    int size[2] = {image.width(), image.height()};
    std::size_t stride = static_cast<std::size_t>(image.bytesPerLine());
    // Zero: render now instead of waiting for the frame's display time.
    int block = 0;
    char format[] = "rgb0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_render, params) >= 0) {
        // m_framesRendered counts new frames only, not redraws of the last one.
        if (fresh)
            ++m_framesRendered;
        m_video->update();
    }
}

// Replaces any earlier widget, and a null host only removes it. The new widget fills its host, and
// eventFilter keeps it at the host's size.
bool CPreviewGraph::SetDisplayWindow(QWidget* host)
{
    if (!m_mpv)
        return false;
    delete m_video.data();
    m_video = nullptr;
    if (!host)
        return true;
    m_video = new PreviewVideoWidget(host);
    m_video->setGeometry(host->rect());
    m_video->onResize = [this] { renderFrame(false); };
    host->installEventFilter(this);
    m_video->show();
    return true;
}

bool CPreviewGraph::SetNotifyWindow(QObject* receiver)
{
    if (!m_mpv)
        return false;
    m_notify = receiver;
    return true;
}

// Stopped and Paused both set pause, so they differ only in m_state; the state is recorded once
// the request is accepted, before the player applies it.
bool CPreviewGraph::enterState(State wanted)
{
    if (!m_mpv || !m_loaded)
        return false;
    if (m_state == wanted)
        return true;
    int pause = wanted == State::Running ? 0 : 1;
    if (mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &pause) < 0)
        return false;
    m_state = wanted;
    return true;
}

bool CPreviewGraph::RunGraph()
{
    return enterState(State::Running);
}

bool CPreviewGraph::PauseGraph()
{
    return enterState(State::Paused);
}

bool CPreviewGraph::StopGraph()
{
    return enterState(State::Stopped);
}

// All three state queries are false with no player or no loaded file.
bool CPreviewGraph::inState(State state) const
{
    return m_mpv && m_loaded && m_state == state;
}

bool CPreviewGraph::IsRunning() const
{
    return inState(State::Running);
}

bool CPreviewGraph::IsPaused() const
{
    return inState(State::Paused);
}

bool CPreviewGraph::IsStopped() const
{
    return inState(State::Stopped);
}

// NaN, infinite or negative readings count as failures, and seconds is then left unchanged.
bool CPreviewGraph::readSeconds(const char* property, double& seconds) const
{
    if (!m_mpv || !m_loaded)
        return false;
    double value = 0;
    if (mpv_get_property(m_mpv, property, MPV_FORMAT_DOUBLE, &value) < 0 || !std::isfinite(value) || value < 0)
        return false;
    seconds = value;
    return true;
}

bool CPreviewGraph::GetCurrentPosition(double& seconds) const
{
    return readSeconds("time-pos", seconds);
}

bool CPreviewGraph::GetDuration(double& seconds) const
{
    return readSeconds("duration", seconds);
}

bool CPreviewGraph::SetCurrentPosition(double seconds, bool exact)
{
    if (!m_mpv || !m_loaded || !std::isfinite(seconds))
        return false;
    // The player reads a negative absolute time as counted from the end; before the start means the start.
    const std::int64_t units = static_cast<std::int64_t>(std::max(seconds, 0.0) * 10000000.0);
    char target[48];
    // Printed as two integers around a literal point, so neither the locale nor exponent notation
    // can change the text: 12.5 s is 125000000 units and prints "12.5000000".
    std::snprintf(target, sizeof target, "%lld.%07lld", static_cast<long long>(units / 10000000),
                  static_cast<long long>(units % 10000000));
    // exact seeks to the precise time; otherwise the player jumps to a keyframe.
    const char* command[] = {"seek", target, exact ? "absolute+exact" : "absolute+keyframes", nullptr};
    return mpv_command_async(m_mpv, 0, command) >= 0;
}

// Never swallows an event: the host still sees its own resize.
bool CPreviewGraph::eventFilter(QObject* watched, QEvent* event)
{
    if (m_video && watched == m_video->parent() && event->type() == QEvent::Resize)
        m_video->setGeometry(static_cast<QWidget*>(watched)->rect());
    return false;
}

QWidget* CPreviewGraph::videoWidget() const
{
    return m_video.data();
}
