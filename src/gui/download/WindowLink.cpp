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
        bool done = false;
        bool ran = false;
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
            const bool open = self->isOpen();
            if (open)
                call();
            {
                std::lock_guard answered(self->m_mutex);
                ticket->ran = open;
                ticket->done = true;
            }
            self->m_answered.notify_all();
        },
        Qt::QueuedConnection);
    m_answered.wait(lock, [&] { return ticket->done || !m_window; });
    return ticket->ran;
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
