#pragma once
// How a background thread reaches a window: the call runs on the window's thread while the thread
// waits, the way a synchronous window message is handled. Once the window has closed nothing reaches
// it any more and every waiting thread is let go, so the window never waits for a thread that waits
// for the window.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class WindowLink : public std::enable_shared_from_this<WindowLink>
{
public:
    explicit WindowLink(QObject* window);

    // Any thread: false once the window has closed.
    bool isOpen() const;
    // Window's thread: from now on no call reaches the window.
    void close();
    // Runs `call` on the window's thread and waits for it; false when the window closed first (then
    // `call` never runs). Every call posted before it has run by then. Called on the window's own
    // thread it runs at once.
    bool send(std::function<void()> call);
    // Queues `call` for the window's thread without waiting; it runs, in order with the calls posted
    // and sent after it, only if the window is still open by then.
    void post(std::function<void()> call);

private:
    struct Ticket
    {
        bool started = false;
        bool done = false;
    };
    // Window's thread: whether a sent call may still run (the window is open); its sender learns it.
    bool startCall(Ticket& ticket);
    // Window's thread: runs the posted calls in their order; whether it ran any.
    bool deliverPosted();
    // Window's thread: delivers what was posted and, while calls keep coming, looks again shortly.
    void deliverBatch();

    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    QObject* m_window;
    std::atomic<bool> m_open{true};
    // Posted calls wait here; the window's thread is woken for the first of a batch only.
    std::deque<std::function<void()>> m_posted;
    bool m_deliveryQueued = false;
    // The batch being delivered (window's thread only): a call that runs a nested event loop lets
    // the next delivery take up the rest of it, so the order holds.
    std::deque<std::function<void()>> m_delivering;
};
