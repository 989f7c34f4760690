/*
 * Drives the main window's grab command against a local HTTP server that serves a generated clip
 * and a watch page carrying the marker line. The yt-dlp path is set to a file that does not exist,
 * so only the watch-page way can succeed. Each test starts from a fresh data folder and settings
 * written in init(), then opens the window. cleanup() destroys the window, resets the system
 * backend and then waits for background threads, so no fetch thread carries into the next test.
 * After the command returns, the tests check the rows, the message-box history and the recorded
 * desktop opens.
 */
#include "../app/TestSupport.h"

#include "LocalServers.h"
#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "download/DownloadThreads.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>

#include <memory>

// These tests are about the watch-page way alone: no second way for a page without its marker line.
constexpr const char* kFirstWayOnly = "YtDlp=/nonexistent/yt-dlp\n";

// GUI tests of grabbing an online address into the conversion list: one main window per test, with
// the server and folders shared by the whole run.
class TestGrab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void grabbedVideoBecomesARowThatConverts();
    void failedGrabWarnsRemovesTheRowAndOpensTheBrowser();
    void refusedConnectionIsToldOnce();
    void cancelledDownloadRemovesTheRowWithoutAWord();
    void cancelledAddressStartsNothing();
    void downloadFolderRemovalNeverFollowsALink();

private:
    CZemVideoConverterDlg& window() { return *m_dlg; }
    template <typename T> T* control(const char* id) { return m_dlg->findChild<T*>(id); }
    // Chooses the grab command and types `address` into the address dialog (Cancel when empty).
    void grab(const QString& address)
    {
        // The handler must be in place before trigger(), because the dialog opens inside it. The
        // tests read results right after trigger() returns, so the whole grab has finished by
        // then.
        WhenModalOpens([address](QDialog* d) {
            if (address.isEmpty()) {
                QTest::mouseClick(d->findChild<QPushButton*>("1030"), Qt::LeftButton);
                return;
            }
            QTest::keyClicks(d->findChild<QLineEdit*>("1028"), address);
            QTest::mouseClick(d->findChild<QPushButton*>("1031"), Qt::LeftButton);
        });
        m_dlg->findChild<QAction*>("32785")->trigger();
    }
    // Absolute address on the local server for a path such as "/file/watch.html".
    QString url(const std::string& path) { return QString::fromStdString(m_server->url(path)); }
    // Download folder inside the data folder; grabbed files are saved here as YoutubeFlash_
    // followed by a number.
    QString yt() { return QString::fromStdString(DataFolder()) + "YT"; }

    // Holds the data folder and the conversion output folder; m_root holds what the server serves.
    QTemporaryDir m_dir;
    QTemporaryDir m_root;
    QString m_out;
    std::unique_ptr<HttpTestServer> m_server;
    // Records what the app asks the desktop to open, read back through openedCopy().
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestGrab::initTestCase()
{
    ClearProxyEnvironment();
    // The first test converts a grabbed row, which needs the acm encoder built beside the tests.
    QVERIFY2(QFileInfo::exists(QString(ZEM_TEST_BIN_DIR) + "acm"), "the encoder acm is not built");
    QVERIFY(MakeClip(m_root.filePath("clip.mp4"), 2, 2));
    QFile page(m_root.filePath("watch.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The swfArgs line is the marker the watch-page way reads; its video_id names the clip served
    // from the same folder.
    page.write("<html>\nvar swfArgs = {\"video_id\": \"clip.mp4\", \"fmt\": \"34\", \"t\": \"x\"};\n</html>\n");
    page.close();
    m_server = std::make_unique<HttpTestServer>(m_root.path().toStdString());
    QVERIFY(m_server->running());
    // The data folder must exist before init() starts fresh in it.
    QVERIFY(QDir(m_dir.path()).mkpath("data"));
}

void TestGrab::init()
{
    StartFresh(m_dir.filePath("data"));
    QFile ini(QString::fromStdString(SettingsFilePath()));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // VideoHost points the grab at the local server; kFirstWayOnly turns off the yt-dlp way for
    // every test here.
    ini.write(QByteArray("[Online]\nVideoHost=") + m_server->host().c_str() + "\n" + kFirstWayOnly);
    ini.close();
    // Loaded after the file is written and before the window is shown, so the window sees these
    // values.
    LoadSettings();
    m_out = m_dir.filePath("out");
    // Recording starts before the window exists, so any open it asks for is captured.
    m_desktop = RecordDesktop();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
}

void TestGrab::cleanup()
{
    // The order matters: the window goes first, then the backend, then up to 10 s is allowed for
    // any download thread to end.
    m_dlg.reset();
    SetSystemBackend(nullptr);
    QVERIFY(WaitForBackgroundThreads(10000));
}

void TestGrab::grabbedVideoBecomesARowThatConverts()
{
    const QString address = url("/file/watch.html");
    grab(address);
    QCOMPARE(window().rowCount(), 1);
    QVERIFY(MessageBox::history().empty());
    const MediaItem& item = window().item(0);
    QVERIFY2(QString::fromStdString(item.srcPath).startsWith(yt() + "/YoutubeFlash_"), item.srcPath.c_str());
    QVERIFY(IsNonEmptyFile(item.srcPath));
    // Column 1 shows the typed address rather than the saved path; Ready and a checked box mean
    // the row can convert at once.
    QCOMPARE(window().list()->GetCellText(0, 1), address);
    QCOMPARE(window().list()->GetCellText(0, 2), QString("00:00:03"));
    QCOMPARE(window().list()->GetCellText(0, 5), QString("Ready"));
    QCOMPARE(window().list()->GetCheckState(0, 0), 1);

    // A second fetch gets the next number, so the first file stays.
    grab(address);
    QCOMPARE(window().rowCount(), 2);
    const QString first = QString::fromStdString(window().item(0).srcPath);
    const QString second = QString::fromStdString(window().item(1).srcPath);
    // The number after the last underscore goes up by one, e.g. YoutubeFlash_3 then
    // YoutubeFlash_4; toInt() works because this way saves without an extension.
    QCOMPARE(second.mid(second.lastIndexOf('_') + 1).toInt(), first.mid(first.lastIndexOf('_') + 1).toInt() + 1);
    QVERIFY(QFileInfo::exists(first));

    // The grabbed row converts like a local file.
    window().list()->SetCheckState(1, 0, 0);
    // Clicking control 1008 opens a folder dialog, which will return m_out.
    FileDialog::setNextDirectory(m_out);
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    control<QCheckBox>("1012")->setChecked(false);
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    // Conversion runs in the background; the wait ends once the window stops running, with up to
    // 300 s allowed.
    QVERIFY(QTest::qWaitFor([this] { return !window().isRunning(); }, 300000));
    QCOMPARE(window().item(0).done, 1);
    QVERIFY(IsNonEmptyFile(window().item(0).outPath));
    QCOMPARE(CountShown("Encoding Finish!"), 1);
}

void TestGrab::failedGrabWarnsRemovesTheRowAndOpensTheBrowser()
{
    const QString address = url("/len/100"); // a page without a marker line
    grab(address);
    // The row added for the grab is removed again when the grab fails.
    QCOMPARE(window().rowCount(), 0);
    // One message, not the download window's and then the main window's.
    QCOMPARE(ShownTexts(), (std::vector<QString>{"can not download " + address +
                                                 " online,Please download it manual,and then add it as local "
                                                 "file\n\nInvaild Youtube url!"}));
    QCOMPARE(MessageBox::history().back().caption, QString("Warning"));
    // Exactly one open request, with an empty string, was recorded.
    QCOMPARE(m_desktop->openedCopy(), std::vector<std::string>{""});
    // item() past the end gives an empty item, which confirms that nothing is left at index 0.
    QCOMPARE(window().item(0).srcPath, std::string());
}

void TestGrab::refusedConnectionIsToldOnce()
{
    // A port nobody listens at (bound, then closed again).
    QTcpServer closed;
    // Binding and then closing gives a local port with no listener, so the connection is refused
    // at once.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString address = QString("http://127.0.0.1:%1/watch?v=xxxxxxxxxxx").arg(closed.serverPort());
    closed.close();
    grab(address);
    QCOMPARE(window().rowCount(), 0);
    // Exactly one warning, which names the address and says the page could not be read.
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().caption, QString("Warning"));
    QVERIFY2(MessageBox::history().back().text.startsWith("can not download " + address),
             qPrintable(MessageBox::history().back().text));
    QVERIFY(MessageBox::history().back().text.contains("could not be read"));
}

void TestGrab::cancelledDownloadRemovesTheRowWithoutAWord()
{
    // The page is still on its way when the user presses the download window's Cancel.
    QTcpServer silent;
    // The server listens but never answers, so the page request is still pending when the download
    // window shows.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString address = QString("http://127.0.0.1:%1/watch?v=xxxxxxxxxxx").arg(silent.serverPort());
    // The second handler is set inside the first, after OK, so it catches the download window that
    // opens next and not the address dialog.
    WhenModalOpens(
        [this, address](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("1028"), address);
            QTest::mouseClick(d->findChild<QPushButton*>("1031"), Qt::LeftButton);
            WhenModalOpens([](QDialog* download) {
                QTest::mouseClick(download->findChild<QPushButton*>("2"), Qt::LeftButton);
            }, m_dlg.get());
        },
        m_dlg.get());
    m_dlg->findChild<QAction*>("32785")->trigger();
    QCOMPARE(window().rowCount(), 0);
    // Cancelling is not an error: no message is shown and no browser is opened.
    QVERIFY(MessageBox::history().empty());
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestGrab::cancelledAddressStartsNothing()
{
    grab(QString());
    QCOMPARE(window().rowCount(), 0);
    QVERIFY(MessageBox::history().empty());
    // Cancelling the address dialog starts no background thread at all.
    QCOMPARE(RunningBackgroundThreads(), 0);
}

void TestGrab::downloadFolderRemovalNeverFollowsALink()
{
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QVERIFY(QDir().mkpath(yt()));
    // A symbolic link inside the download folder points at a folder outside it that holds
    // keep.txt.
    QVERIFY(QFile::link(outside.path(), yt() + "/link"));
    // Destroying the window deletes the download folder.
    m_dlg.reset();
    QVERIFY(!QFileInfo::exists(yt()));
    // keep.txt survives, so the link itself was removed and not what it points at.
    QVERIFY(QFileInfo::exists(outside.filePath("keep.txt")));
}

QTEST_MAIN(TestGrab)
#include "TestGrab.moc"
