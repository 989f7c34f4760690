/*
 * Exercises the yt-dlp way of the grab command, which is used when a page has no marker line,
 * against a local HTTP server. Pages with a video element, a direct clip address and a page with
 * nothing are grabbed through the main window. One test drives the yt-dlp download window on its
 * own and closes it during the transfer. The last test points the yt-dlp setting at a script that
 * leaves a trace file, to show that a marker page never starts it. Settings are rewritten before
 * each window is shown, and cleanup() waits for background threads after destroying the window.
 */
#include "../app/TestSupport.h"

#include "LocalServers.h"
#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "download/CYTDLDlg.h"
#include "download/DownloadThreads.h"
#include "download/YtDlp.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

class TestYtDlp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageWithVideoElementBecomesARowThatConverts();
    void directClipAddressBecomesARow();
    void pageWithNeitherTellsYtDlpsError();
    void closingMidDownloadEndsTheChildAndLeavesNoFile();
    void pageWithMarkerLineGoesTheFirstWay();

private:
    CZemVideoConverterDlg& window() { return *m_dlg; }
    // Rewrites the settings with VideoHost on the local server plus any extra lines, then loads
    // them; init() calls it, and so does the test that needs a different yt-dlp path.
    void writeSettings(const QByteArray& extra = {})
    {
        QFile ini(QString::fromStdString(SettingsFilePath()));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[Online]\nVideoHost=") + m_server->host().c_str() + "\n" + extra);
        ini.close();
        LoadSettings();
    }
    // Files go into the served folder; the QFile closes when it goes out of scope.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(m_root.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Unlike the watch-page tests, there is no Cancel path here.
    void grab(const QString& address)
    {
        WhenModalOpens([address](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("1028"), address);
            QTest::mouseClick(d->findChild<QPushButton*>("1031"), Qt::LeftButton);
        });
        m_dlg->findChild<QAction*>("32785")->trigger();
    }
    QString url(const std::string& path) { return QString::fromStdString(m_server->url(path)); }
    // Joins every shown message with " | " so that a failing check prints what was said.
    static QString shownTexts()
    {
        QStringList texts;
        for (const auto& shown : MessageBox::history())
            texts << shown.text;
        return texts.join(" | ");
    }
    QString yt() { return QString::fromStdString(DataFolder()) + "YT"; }

    QTemporaryDir m_dir;
    QTemporaryDir m_root;
    std::unique_ptr<HttpTestServer> m_server;
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestYtDlp::initTestCase()
{
    ClearProxyEnvironment();
    // These tests run the real yt-dlp, so one must be found.
    QVERIFY2(!FindYtDlp("").empty(), "yt-dlp is not installed (scripts/setup installs it)");
    QVERIFY(MakeClip(m_root.filePath("clip.mp4"), 2, 2));
    writeFile("video.html", "<html><body><h1>A clip</h1>\n<video src=\"clip.mp4\" controls></video>\n</body></html>\n");
    writeFile("nothing.html", "<html><body><p>No video here.</p></body></html>\n");
    // A marker line without the fmt field that the watch-page tests use.
    writeFile("marker.html", "<html>\nvar swfArgs = {\"video_id\": \"clip.mp4\", \"t\": \"x\"};\n</html>\n");
    m_server = std::make_unique<HttpTestServer>(m_root.path().toStdString());
    QVERIFY(m_server->running());
    QVERIFY(QDir(m_dir.path()).mkpath("data"));
}

void TestYtDlp::init()
{
    StartFresh(m_dir.filePath("data"));
    writeSettings();
    m_desktop = RecordDesktop();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
}

void TestYtDlp::cleanup()
{
    m_dlg.reset();
    SetSystemBackend(nullptr);
    QVERIFY(WaitForBackgroundThreads(10000));
}

void TestYtDlp::pageWithVideoElementBecomesARowThatConverts()
{
    const QString address = url("/file/video.html");
    grab(address);
    QVERIFY2(MessageBox::history().empty(), qPrintable(shownTexts()));
    QCOMPARE(window().rowCount(), 1);
    const QString saved = QString::fromStdString(window().item(0).srcPath);
    // This way keeps the .mp4 extension on the saved file.
    QVERIFY2(saved.startsWith(yt() + "/YoutubeFlash_") && saved.endsWith(".mp4"), qPrintable(saved));
    QCOMPARE(window().list()->GetCellText(0, 1), address);
    QCOMPARE(window().list()->GetCellText(0, 2), QString("00:00:03"));

    FileDialog::setNextDirectory(m_dir.filePath("out"));
    QTest::mouseClick(m_dlg->findChild<QWidget*>("1008"), Qt::LeftButton);
    m_dlg->findChild<QCheckBox*>("1012")->setChecked(false);
    QTest::mouseClick(m_dlg->findChild<QWidget*>("1004"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([this] { return !window().isRunning(); }, 300000));
    QCOMPARE(window().item(0).done, 1);
    QVERIFY(IsNonEmptyFile(window().item(0).outPath));
}

void TestYtDlp::directClipAddressBecomesARow()
{
    // A plain clip address is fetched as it is.
    grab(url("/file/clip.mp4"));
    QVERIFY2(MessageBox::history().empty(), qPrintable(shownTexts()));
    QCOMPARE(window().rowCount(), 1);
    const QString saved = QString::fromStdString(window().item(0).srcPath);
    QFile original(m_root.filePath("clip.mp4"));
    QFile copy(saved);
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // The saved file is byte-for-byte equal to the served clip.
    QCOMPARE(copy.readAll(), original.readAll());
}

void TestYtDlp::pageWithNeitherTellsYtDlpsError()
{
    const QString address = url("/file/nothing.html");
    grab(address);
    QCOMPARE(window().rowCount(), 0);
    // One message, with yt-dlp's own reason in it.
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const QString text = MessageBox::history()[0].text;
    // The app's own reason is followed by yt-dlp's error text in the same message.
    QVERIFY2(text.contains("Invaild Youtube url!\n") && text.contains("Unsupported URL"), qPrintable(text));
    QCOMPARE(MessageBox::history()[0].caption, QString("Warning"));
    // A failed fetch leaves no saved or partial file behind.
    QVERIFY(QDir(yt()).entryList({"YoutubeFlash_*"}, QDir::Files).isEmpty());
}

void TestYtDlp::closingMidDownloadEndsTheChildAndLeavesNoFile()
{
    CYTDLDlg dlg;
    // The /slowfile/ address keeps the transfer running long enough to close the window during it;
    // file number 40 keeps this test's files apart, as YoutubeFlash_40*.
    dlg.m_strPageUrl = url("/slowfile/clip.mp4");
    dlg.m_nFileNumber = 40;
    dlg.show();
    // Waits up to 60 s for the progress bar to move, which shows that data has started to arrive.
    QVERIFY(QTest::qWaitFor([&] { return dlg.findChild<QProgressBar*>("1031")->value() > 0; }, 60000));
    QVERIFY(!QDir(yt()).entryList({"YoutubeFlash_40*"}, QDir::Files).isEmpty()); // its partial file
    // Closing the window, not Cancel, is what must end the child process.
    dlg.close();
    // The fetch thread ends only once the child has ended and was waited for.
    QVERIFY(WaitForBackgroundThreads(10000));
    // m_bFinished stays 0, and every YoutubeFlash_40 file is removed.
    QCOMPARE(dlg.m_bFinished, 0);
    QCOMPARE(QDir(yt()).entryList({"YoutubeFlash_40*"}, QDir::Files), QStringList());
    QVERIFY(MessageBox::history().empty());
}

void TestYtDlp::pageWithMarkerLineGoesTheFirstWay()
{
    // A stand-in that would leave a trace if it were started.
    const QString fake = m_dir.filePath("fake-yt-dlp");
    const QString trace = m_dir.filePath("fake-was-run");
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script only creates the trace file and then fails with status 1.
    script.write(("#!/bin/sh\ntouch '" + trace + "'\nexit 1\n").toUtf8());
    script.close();
    // It must be executable, or a failed start could not be told apart from a run that was never
    // tried.
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    writeSettings("YtDlp=" + fake.toUtf8() + "\n");

    grab(url("/file/marker.html"));
    QCOMPARE(window().rowCount(), 1);
    QVERIFY(QString::fromStdString(window().item(0).srcPath).contains(QRegularExpression("/YoutubeFlash_\\d+$")));
    // The marker page was fetched the first way, without starting the script.
    QVERIFY(!QFileInfo::exists(trace));

    // The stand-in is what a page without the marker line would run.
    grab(url("/file/nothing.html"));
    QVERIFY(QFileInfo::exists(trace));
    // The script ran and failed, so no row was added.
    QCOMPARE(window().rowCount(), 1);
}

QTEST_MAIN(TestYtDlp)
#include "TestYtDlp.moc"
