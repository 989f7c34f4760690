#pragma once
// Runs a function on the thread that owns `context` and waits for its result: at once when the caller
// is that thread, otherwise through a blocking queued call (the caller must not be holding up the
// owner's event loop). This is how worker threads reach widgets.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <type_traits>
#include <utility>

template <typename Fn> auto CallBlockingOn(QObject* context, Fn&& fn) -> std::invoke_result_t<Fn&>
{
    using R = std::invoke_result_t<Fn&>;
    if (QThread::currentThread() == context->thread())
        return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(context, [&] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(context, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
