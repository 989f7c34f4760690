#pragma once
// How a background thread reaches a window: the call runs on the window's thread while the thread
// waits, the way a synchronous window message is handled. Once the window has closed nothing reaches
// it any more and every waiting thread is let go, so the window never waits for a thread that waits
// for the window.

#include <QObject>

#include <condition_variable>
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
    // `call` never runs). Called on the window's own thread it runs at once.
    bool send(std::function<void()> call);
    // Queues `call` for the window's thread without waiting; it runs, in order with the calls sent
    // after it, only if the window is still open by then.
    void post(std::function<void()> call);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    QObject* m_window;
};
