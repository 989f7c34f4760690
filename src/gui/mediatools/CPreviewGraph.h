#pragma once
// One libmpv player for the split dialog's preview: open a file paused on its first frame, play,
// pause, seek to a key frame, read the position and the length in seconds. Video is drawn by
// libmpv's software renderer into a child widget placed over a host widget, so it works on any
// display and on the offscreen platform.
//
// GUI thread only. No call waits on the player core without a bound: commands are queued, reading a
// property takes the core's lock briefly, and RenderFile waits at most kOpenTimeoutMs for the file
// to load. Releasing the player hands its destruction to a background thread.

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <string>

struct mpv_handle;
struct mpv_render_context;
class PreviewVideoWidget;
class QWidget;

class CPreviewGraph : public QObject
{
    Q_OBJECT
public:
    // Posted to the notification receiver for each player event.
    static constexpr QEvent::Type kNotifyEvent = QEvent::Type(QEvent::User + 20);
    static constexpr int kOpenTimeoutMs = 5000;

    CPreviewGraph();
    ~CPreviewGraph() override;

    // Creates the player; false when one exists already or libmpv refused.
    virtual bool CreateGraph();
    // Releases the player and the video widget; safe to call twice.
    virtual void ReleaseGraph();

    // Loads the file paused, read the way the media probe reads it; true once it is loaded and
    // playable, false when it is not media, missing, or took longer than OpenTimeout() to open
    // (probe and player together; then openTimedOut() is true).
    bool RenderFile(const std::string& path);
    bool openTimedOut() const { return m_openTimedOut; }
    // Places the video over the host's whole area, following its size; a null host hides it.
    bool SetDisplayWindow(QWidget* host);
    // Player events go to `receiver` as kNotifyEvent; null stops them.
    bool SetNotifyWindow(QObject* receiver);

    bool RunGraph();
    bool PauseGraph();
    bool StopGraph();
    bool IsRunning() const;
    bool IsPaused() const;
    bool IsStopped() const;

    bool GetCurrentPosition(double& seconds) const;
    bool GetDuration(double& seconds) const;
    // Seeks to the key frame at or before `seconds`, cut to 100-nanosecond units; a time before the
    // start goes to the start, one past the end to the end. `exact` seeks to the frame at that time
    // instead (slower: decodes from the key frame on).
    bool SetCurrentPosition(double seconds, bool exact = false);

    // The widget that shows the video, and how many frames it has been given (tests, benchmarks).
    QWidget* videoWidget() const;
    int framesRendered() const { return m_framesRendered; }

    // Audio output for players created from now on ("null" in tests); empty means the default.
    static void SetAudioOutput(const std::string& name);
    // The bound on opening a file, kOpenTimeoutMs unless a test shortens it; 0 restores it.
    static void SetOpenTimeout(int ms);
    static int OpenTimeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Reached through queued calls from the player's own threads.
    void drainEventsQueued() { drainEvents(); }
    void frameReadyQueued() { renderFrame(true); }

private:
    enum class State { Stopped, Paused, Running };

    void drainEvents();
    bool handleEvent(const struct mpv_event& event);
    void renderFrame(bool onlyWhenNew);
    bool enterState(State wanted);
    bool inState(State state) const;
    bool readSeconds(const char* property, double& seconds) const;

    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_render = nullptr;
    QPointer<PreviewVideoWidget> m_video;
    QPointer<QObject> m_notify;
    State m_state = State::Stopped;
    bool m_loaded = false;
    bool m_loadEnded = false;
    bool m_openTimedOut = false;
    int m_framesRendered = 0;
};
