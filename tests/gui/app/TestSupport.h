#pragma once
// Shared fixture pieces of the main-window tests: tiny generated clips, a system backend that records
// instead of acting, and a way to answer a modal dialog that a command opens.

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/MediaFileTypes.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the program asked of the desktop. Filled from any thread.
struct DesktopLog
{
    std::mutex mutex;
    std::vector<std::string> opened;
    int powerOffs = 0;
    int inhibits = 0;
    int releases = 0;
    bool openFails = false; // the desktop has no handler for anything

    std::vector<std::string> openedCopy()
    {
        std::lock_guard lock(mutex);
        return opened;
    }
};

class RecordingBackend final : public SystemBackend
{
public:
    explicit RecordingBackend(std::shared_ptr<DesktopLog> log) : m_log(std::move(log)) {}
    bool openUrl(const std::string& urlOrPath) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->opened.push_back(urlOrPath);
        return !m_log->openFails;
    }
    std::string defaultBrowserExec() override { return {}; }
    int startDetached(const std::vector<std::string>&) override { return 2; }
    bool powerOff() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->powerOffs;
        return true;
    }
    unsigned inhibitScreenSaver() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->inhibits;
        return 7;
    }
    void releaseScreenSaver(unsigned) override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->releases;
    }

private:
    std::shared_ptr<DesktopLog> m_log;
};

// Generates a clip with ffmpeg: `video` seconds of 160x120 test picture (0 = none) and `audio` seconds
// of a tone (0 = none). Returns false when ffmpeg failed.
inline bool MakeClip(const QString& path, int video, int audio)
{
    QStringList args{"-v", "error", "-y"};
    if (video > 0)
        args << "-f"
             << "lavfi"
             << "-i" << QString("testsrc=size=160x120:rate=25:duration=%1").arg(video);
    if (audio > 0)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(audio);
    if (video > 0)
        args << "-c:v"
             << "mpeg4";
    args << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Points the program at the build's program folder (encoder, icons) and at `dataFolder` for what it
// writes, starts from default settings, and answers every message box without showing it.
inline void StartFresh(const QString& dataFolder)
{
    SetAppFolders(ZEM_TEST_BIN_DIR, dataFolder.toStdString());
    QFile::remove(QString::fromStdString(SettingsFilePath()));
    LoadSettings();
    MessageBox::setAutoAnswer(true);
    MessageBox::clearHistory();
}

// Every window test records the desktop's actions instead of performing them.
inline std::shared_ptr<DesktopLog> RecordDesktop()
{
    auto log = std::make_shared<DesktopLog>();
    SetSystemBackend(std::make_unique<RecordingBackend>(log));
    return log;
}

// A shown main window; null when it never became exposed.
inline std::unique_ptr<CZemVideoConverterDlg> ShowMainWindow()
{
    auto dlg = std::make_unique<CZemVideoConverterDlg>();
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get()))
        return nullptr;
    return dlg;
}

// Adds files with the Add File command, its file dialog answered with `paths`.
inline void AddFilesThroughDialog(QWidget* window, const QStringList& paths)
{
    FileDialog::setNextFileNames(paths);
    window->findChild<QAction*>("32771")->trigger();
}

inline std::vector<QString> ShownTexts()
{
    std::vector<QString> texts;
    for (const auto& shown : MessageBox::history())
        texts.push_back(shown.text);
    return texts;
}

inline int CountShown(const QString& text)
{
    int n = 0;
    for (const auto& shown : MessageBox::history())
        n += shown.text == text ? 1 : 0;
    return n;
}

// Runs `answer` on the next modal dialog (other than `except`) once it is open.
inline void WhenModalOpens(std::function<void(QDialog*)> answer, QWidget* except = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, except] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == except || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}
