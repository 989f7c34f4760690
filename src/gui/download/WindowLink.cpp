#include "download/WindowLink.h"

#include <QThread>

WindowLink::WindowLink(QObject* window) : m_window(window) {}

bool WindowLink::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_window != nullptr;
}

void WindowLink::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_window = nullptr;
    }
    m_answered.notify_all();
}

bool WindowLink::send(std::function<void()> call)
{
    struct Ticket
    {
        bool started = false;
        bool done = false;
    };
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
            {
                std::lock_guard started(self->m_mutex);
                ticket->started = self->m_window != nullptr;
            }
            if (ticket->started)
                call();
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
    QMetaObject::invokeMethod(
        m_window,
        [self = shared_from_this(), call = std::move(call)] {
            if (self->isOpen())
                call();
        },
        Qt::QueuedConnection);
}
