#include "download/WindowLink.h"

#include <QThread>
#include <QTimer>

namespace {

// How long posted calls gather before the window's thread wakes for them again: short enough for a
// progress bar to move smoothly, long enough that a fast download does not wake that thread for
// every block it reads.
constexpr int kGatherMilliseconds = 16;

} // namespace

WindowLink::WindowLink(QObject* window) : m_window(window) {}

bool WindowLink::isOpen() const
{
    // Asked before every block of a download: a lock here would contend with the window's thread.
    return m_open.load(std::memory_order_acquire);
}

void WindowLink::close()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_window = nullptr;
        m_open.store(false, std::memory_order_release);
        dropped.swap(m_posted);
    }
    m_answered.notify_all();
}

bool WindowLink::startCall(Ticket& ticket)
{
    std::lock_guard lock(m_mutex);
    ticket.started = m_window != nullptr;
    return ticket.started;
}

bool WindowLink::send(std::function<void()> call)
{
    auto ticket = std::make_shared<Ticket>();
    std::unique_lock lock(m_mutex);
    if (!m_window)
        return false;
    if (m_window->thread() == QThread::currentThread()) {
        lock.unlock();
        call();
        return true;
    }
    // The window is the context: should it be destroyed before the call runs, Qt drops the call.
    QMetaObject::invokeMethod(
        m_window,
        [self = shared_from_this(), ticket, call = std::move(call)] {
            // Only this thread closes the window, so it cannot close between the check and the call.
            // Posted calls go first: normally they have run already, but not when one of them runs
            // a nested event loop that reaches this call. One of them may close the window.
            if (self->startCall(*ticket)) {
                self->deliverPosted();
                if (self->startCall(*ticket))
                    call();
            }
            {
                std::lock_guard answered(self->m_mutex);
                ticket->done = true;
            }
            self->m_answered.notify_all();
        },
        Qt::QueuedConnection);
    // A call that closes the window itself has still run: the sender waits for it to end rather than
    // taking the close for a refusal.
    m_answered.wait(lock, [&] { return ticket->done || (!m_window && !ticket->started); });
    return ticket->started;
}

void WindowLink::post(std::function<void()> call)
{
    std::lock_guard lock(m_mutex);
    if (!m_window)
        return;
    m_posted.push_back(std::move(call));
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QMetaObject::invokeMethod(
        m_window, [self = shared_from_this()] { self->deliverBatch(); }, Qt::QueuedConnection);
}

void WindowLink::deliverBatch()
{
    const bool delivered = deliverPosted();
    std::lock_guard lock(m_mutex);
    if (!m_window || (!delivered && m_posted.empty())) {
        m_deliveryQueued = false;
        return;
    }
    // Calls are coming in: gather the next ones for a moment instead of waking for each.
    QTimer::singleShot(kGatherMilliseconds, m_window, [self = shared_from_this()] { self->deliverBatch(); });
}

bool WindowLink::deliverPosted()
{
    bool delivered = false;
    for (;;) {
        if (m_delivering.empty()) {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return delivered;
            m_delivering.swap(m_posted);
        }
        std::function<void()> call = std::move(m_delivering.front());
        m_delivering.pop_front();
        if (!isOpen()) {
            m_delivering.clear();
            return delivered;
        }
        call();
        delivered = true;
    }
}
