/*
 * Holds one style sheet's text in a file-scope string. SkinLoadFile fills it, SkinSelectDialog
 * installs it on the whole application only for the name "Dialog" and only on the application's
 * thread, and SkinRelease clears both.
 */
#include "app/Skin.h"

#include <QApplication>
#include <QFile>
#include <QThread>

namespace {
QString g_styleSheet;
}

void SkinInit(const QString&)
{
    // Qt styles are process-wide: a thread needs no set-up of its own.
}

bool SkinLoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // At most 1 MiB is read, so a longer file is cut off at that point.
    QByteArray data = file.read(1 << 20);
    g_styleSheet = QString::fromUtf8(data);
    return !g_styleSheet.isEmpty();
}

bool SkinSelectDialog(const QString& objectName)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || objectName != "Dialog" || g_styleSheet.isEmpty() || QThread::currentThread() != app->thread())
        return false;
    app->setStyleSheet(g_styleSheet);
    return true;
}

void SkinRelease()
{
    g_styleSheet.clear();
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}
