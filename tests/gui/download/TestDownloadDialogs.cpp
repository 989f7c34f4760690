/*
 * Tests the download windows against a local HTTP server that serves a temporary folder. They
 * cover the address dialog's layout and keys, and how CDownloadWndBase hands a worker's
 * notifications to the window's thread. They also check WindowLink's post and send calls: their
 * order, what happens after close, and how posts are batched. Further tests cover proxy
 * authentication and the whole CYTDLDlg path from watch page to saved file, including failures and
 * a close mid-transfer. Before each test, init points the settings at the local server and deletes
 * the YT output folder, so checks that a file exists start from nothing.
 */
#include "../app/TestSupport.h"

#include "LocalServers.h"
#include "download/CDownloadWndBase.h"
#include "download/CYTDLDlg.h"
#include "download/CYTUrlDlg.h"
#include "download/WindowLink.h"

#include <QDir>
#include <QFile>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Records the notifications and on which thread they ran.
class RecordingWnd : public CDownloadWndBase
{
public:
    // Holds every notification in the order it arrived; tests compare the whole list, so both
    // missing and extra calls fail.
    QStringList events;
    // This flag is sticky: a single notification run off the window's thread leaves it true for
    // the rest of the test.
    bool offGuiThread = false;
    std::string user;
    std::string password;
    // Returned from OnCheckTime; 0 stops the download, which then reports only "check" and
    // "error".
    int checkTimeAnswer = 1;

protected:
    void note(const QString& e)
    {
        offGuiThread |= QThread::currentThread() != thread();
        events << e;
    }
    int OnCheckTime(const std::string&, const std::string&) override
    {
        note("check");
        return checkTimeAnswer;
    }
    void OnDownloadFinished(const std::string&, const char*, int32_t size) override
    {
        note(QString("finished %1").arg(size));
    }
    // Fills the out parameters with the stored credentials; RecordingWnd starts with them empty.
    void OnProxyValidate(const std::string&, std::string& u, std::string& p) override
    {
        note("proxy");
        u = user;
        p = password;
    }
    void OnDownloadError(const std::string&) override { note("error"); }
    void OnStartDownload(const std::string&) override { note("start"); }
    void OnDownloadProgress(const std::string&, int32_t done, int32_t total) override
    {
        note(QString("progress %1/%2").arg(done).arg(total));
    }
};

// Returns an empty string before the first event, so QTRY polling can start at once without
// reading an empty list.
QString lastEvent(const RecordingWnd& w)
{
    return w.events.isEmpty() ? QString() : w.events.back();
}

} // namespace

// These tests are about the watch-page way alone: no second way for a page without its marker line.
constexpr const char* kFirstWayOnly = "YtDlp=/nonexistent/yt-dlp\n";

class TestDownloadDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void addressDialogLayoutAndExample();
    void addressDialogKeysAndButtons_data();
    void addressDialogKeysAndButtons();
    void notificationsRunOnTheWindowThreadInOrder();
    void callThatClosesTheWindowCountsAsDelivered();
    void postedAndSentCallsKeepTheirOrder();
    void postedCallsNeverRunAfterTheClose();
    void postsGatheredWhileTheWindowIsBusyWakeItOnce();
    void proxyAnsweredByTheWindowSucceedsAfterOne407();
    void downloadDialogSavesTheVideoAndCloses();
    void unusableWatchPageTellsAndCloses();
    void downloadErrorKeepsTheDialogOpen();
    void fileThatCannotBeWrittenIsReported();
    void closingMidTransferReturnsAtOnceAndSavesNothing();
    void percentNeverOverflows();
    void maximiseIsIgnored();

private:
    // Rewrites the whole settings file and reloads it, so each test sees only the VideoHost and
    // YtDlp keys.
    void setVideoHost(const std::string& host)
    {
        QFile ini(QString::fromStdString(SettingsFilePath()));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The appended line gives the second way a program path that does not exist.
        ini.write(QByteArray("[Online]\nVideoHost=") + host.c_str() + "\n" + kFirstWayOnly);
        ini.close();
        LoadSettings();
    }
    void writePage(const QString& name, const QString& videoId)
    {
        QFile page(m_root.filePath(name));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(QString("<html>\r\nvar swfArgs = {\"video_id\": \"%1\", \"t\": \"tok\"};\r\n</html>\r\n")
                       .arg(videoId)
                       .toUtf8());
    }
    // This is where CYTDLDlg saves download number n; it is also the value the dialog puts in
    // m_strFolder.
    QString ytFile(int n) { return QString::fromStdString(DataFolder()) + QString("YT/YoutubeFlash_%1").arg(n); }

    QTemporaryDir m_dir;
    QTemporaryDir m_root; // what the server serves
    std::unique_ptr<HttpTestServer> m_server;
};

// The proxy environment is cleared so requests reach the local server directly. Only the proxy
// test turns a proxy back on, through ScopedEnv.
void TestDownloadDialogs::initTestCase()
{
    ClearProxyEnvironment();
    m_server = std::make_unique<HttpTestServer>(m_root.path().toStdString());
    QVERIFY(m_server->running());
    QVERIFY(QDir(m_dir.path()).mkpath("data"));
    QFile clip(m_root.filePath("clip.bin"));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    // The download test compares these 30000 bytes exactly.
    clip.write(QByteArray(30000, 'v'));
    clip.close();
    writePage("watch.html", "clip.bin");
    // This page parses, but missing.bin is not served, so its video download fails.
    writePage("gone.html", "missing.bin");
}

void TestDownloadDialogs::init()
{
    // The data folder is reset before the settings are written into it.
    StartFresh(m_dir.filePath("data"));
    setVideoHost(m_server->host());
    QDir(QString::fromStdString(DataFolder()) + "YT").removeRecursively();
}

void TestDownloadDialogs::cleanupTestCase()
{
    // Dialogs can leave download workers running; the test case ends only after they finish.
    QVERIFY(WaitForBackgroundThreads(10000));
}

void TestDownloadDialogs::addressDialogLayoutAndExample()
{
    CYTUrlDlg dlg;
    QCOMPARE(dlg.windowTitle(), QString("Youtube Video Url"));
    QVERIFY(dlg.findChild<QLineEdit*>("1028"));
    auto* ok = dlg.findChild<QPushButton*>("1031");
    auto* cancel = dlg.findChild<QPushButton*>("1030");
    QCOMPARE(ok->text(), QString("OK"));
    QCOMPARE(cancel->text(), QString("Cancel"));
    // Neither button is a default button, yet the data rows still expect Enter to accept.
    QVERIFY(!ok->isDefault() && !ok->autoDefault() && !cancel->isDefault() && !cancel->autoDefault());
    QStringList labels;
    for (auto* label : dlg.findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains("&Url:"));
    QVERIFY(labels.contains("Example Url:"));
    // The label names the field for a screen reader.
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg.findChild<QLineEdit*>("1028"))->text(QAccessible::Name),
             QString("Url:"));
    // The example address is built from the configured VideoHost, so it shows the local server's
    // host.
    QVERIFY2(labels.contains(QString::fromStdString("http://" + m_server->host() + "/watch?v=xxxxxxxxxxx")),
             qPrintable(labels.join('|')));
    // Until the dialog is accepted, the address stays empty.
    QVERIFY(dlg.m_strUrl.isEmpty());
}

void TestDownloadDialogs::addressDialogKeysAndButtons_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("url");
    // The spaces around the text are kept, so the dialog neither trims nor validates the address.
    QTest::newRow("OK takes the text as typed") << "ok" << int(QDialog::Accepted) << " not checked at all ";
    QTest::newRow("Enter is OK") << "enter" << int(QDialog::Accepted) << " not checked at all ";
    QTest::newRow("Cancel leaves the address empty") << "cancel" << int(QDialog::Rejected) << "";
    QTest::newRow("Escape leaves the address empty") << "escape" << int(QDialog::Rejected) << "";
}

void TestDownloadDialogs::addressDialogKeysAndButtons()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QFETCH(QString, url);
    CYTUrlDlg dlg;
    // The callback runs inside exec()'s event loop, once the dialog is showing.
    WhenModalOpens([how](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("1028");
        QTest::keyClicks(edit, " not checked at all ");
        if (how == "ok")
            QTest::mouseClick(d->findChild<QPushButton*>("1031"), Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(d->findChild<QPushButton*>("1030"), Qt::LeftButton);
        else
            QTest::keyClick(edit, how == "enter" ? Qt::Key_Return : Qt::Key_Escape);
    });
    QCOMPARE(dlg.exec(), result);
    QCOMPARE(dlg.m_strUrl, url);
}

void TestDownloadDialogs::notificationsRunOnTheWindowThreadInOrder()
{
    RecordingWnd wnd;
    // The server answers with 10000 bytes, read in 8 KiB blocks: one report at 8192, one at 10000,
    // then finished.
    wnd.AddDownload(m_server->url("/len/10000").c_str(), kIdleThreadPriority);
    // Polling for either ending means a failure prints the full event list rather than just timing
    // out.
    QTRY_VERIFY(lastEvent(wnd).startsWith("finished") || lastEvent(wnd) == "error");
    QCOMPARE(wnd.events,
             QStringList({"check", "start", "progress 8192/10000", "progress 10000/10000", "finished 10000"}));
    QVERIFY(!wnd.offGuiThread);

    RecordingWnd veto;
    veto.checkTimeAnswer = 0;
    veto.AddDownload(m_server->url("/len/10000").c_str(), kIdleThreadPriority);
    QTRY_COMPARE(veto.events, QStringList({"check", "error"}));
}

// A finished fetch closes its dialog from the call that hands over the file; the sender must learn that
// the call ran, or it throws the saved file away.
void TestDownloadDialogs::callThatClosesTheWindowCountsAsDelivered()
{
    // Five rounds give the close-during-send race more than one chance to show.
    for (int round = 0; round < 5; ++round) {
        QObject window;
        auto link = std::make_shared<WindowLink>(&window);
        std::atomic<int> delivered{-1};
        // Closing a dialog goes on after the link is closed (hiding, repainting the owner).
        std::thread sender([&] {
            delivered = link->send([&] {
                link->close();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            })
                            ? 1
                            : 0;
        });
        // The main thread keeps running events until the sender has its answer, because the call
        // can only run here; joining first would leave it with no thread to run on.
        QTRY_VERIFY(delivered.load() != -1);
        sender.join();
        QCOMPARE(delivered.load(), 1);
    }
    // A window closed before the call runs refuses it.
    QObject window;
    auto link = std::make_shared<WindowLink>(&window);
    link->close();
    bool ran = false;
    QVERIFY(!link->send([&] { ran = true; }));
    QVERIFY(!ran);
}

// Progress is posted and the end of a download is sent: the end must never overtake a report, even
// when a report's handler runs a nested event loop (a repaint, a message box).
void TestDownloadDialogs::postedAndSentCallsKeepTheirOrder()
{
    QObject window;
    auto link = std::make_shared<WindowLink>(&window);
    std::vector<int> seen;
    std::atomic<bool> done{false};
    std::atomic<bool> refused{false};
    std::thread sender([&] {
        // The items at indexes 99, 199 and so on up to 1999 are sent, and all the others are
        // posted. The waits at 150 and 1234 open a nested event loop inside a posted call, yet
        // seen must still come out as 0 to 1999 in order.
        for (int i = 0; i < 2000; ++i) {
            if (i % 100 == 99)
                refused = refused || !link->send([&seen, i] { seen.push_back(i); });
            else
                link->post([&seen, i] {
                    seen.push_back(i);
                    if (i == 150 || i == 1234)
                        QTest::qWait(30);
                });
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    sender.join();
    QVERIFY(!refused);
    QTRY_COMPARE(seen.size(), std::size_t(2000));
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(seen[i], i);
}

void TestDownloadDialogs::postedCallsNeverRunAfterTheClose()
{
    QObject window;
    auto link = std::make_shared<WindowLink>(&window);
    int ran = 0;
    // Queued while the window's thread is busy, then the window closes before it gets to them.
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            link->post([&ran] { ++ran; });
    });
    poster.join();
    link->close();
    // Even a post made after the close must never run.
    link->post([&ran] { ++ran; });
    QTest::qWait(100);
    QCOMPARE(ran, 0);

    // A posted call that closes the window stops the rest of its batch.
    QObject other;
    auto second = std::make_shared<WindowLink>(&other);
    std::thread closer([&] {
        second->post([&] {
            ++ran;
            second->close();
        });
        for (int i = 0; i < 50; ++i)
            second->post([&ran] { ++ran; });
    });
    closer.join();
    QTest::qWait(100);
    QCOMPARE(ran, 1);
}

// A download posts a report per 8 KiB block; waking the window's thread for each one cost most of
// the transfer's speed.
void TestDownloadDialogs::postsGatheredWhileTheWindowIsBusyWakeItOnce()
{
    // Counts MetaCall events, the event type that a queued call delivers to an object, so each
    // wake of the window's thread adds one.
    struct WakeCounter : QObject
    {
        int wakes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            wakes += event->type() == QEvent::MetaCall;
            return false;
        }
    };
    QObject window;
    WakeCounter counter;
    window.installEventFilter(&counter);
    auto link = std::make_shared<WindowLink>(&window);
    int ran = 0;
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i)
            link->post([&ran] { ++ran; });
    });
    // All 1000 posts are queued before the main thread runs any events, so one wake must drain
    // them all.
    poster.join();
    QTRY_COMPARE(ran, 1000);
    QCOMPARE(counter.wakes, 1);
}

void TestDownloadDialogs::proxyAnsweredByTheWindowSucceedsAfterOne407()
{
    // This proxy accepts only the user zem with the password secret.
    AuthProxy proxy(m_dir.path().toStdString(), "zem", "secret");
    QVERIFY2(proxy.running(), "tinyproxy did not start");
    // Both spellings of no_proxy are unset, so the request to the local host goes through the
    // proxy.
    ScopedEnv noProxy("no_proxy", nullptr);
    ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    ScopedEnv httpProxy("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());

    RecordingWnd wnd;
    wnd.user = "zem";
    wnd.password = "secret";
    wnd.AddDownload(m_server->url("/len/3000").c_str(), kIdleThreadPriority);
    QTRY_VERIFY(lastEvent(wnd).startsWith("finished") || lastEvent(wnd) == "error");
    // "proxy" comes first because the proxy's 407 answer asks the window for credentials before
    // the time check. The 3000 bytes arrive in one block.
    QCOMPARE(wnd.events, QStringList({"proxy", "check", "start", "progress 3000/3000", "finished 3000"}));

    // The download dialog leaves the credentials empty: the retry is refused too.
    CYTDLDlg dlg;
    // With empty credentials, the retry after the 407 is refused as well, so nothing finishes and
    // the bar stays at 0.
    dlg.AddDownload(m_server->url("/file/clip.bin").c_str(), kIdleThreadPriority);
    // This waits for every worker to end rather than for a state of the dialog.
    QVERIFY(QTest::qWaitFor([] { return RunningBackgroundThreads() == 0; }, 10000));
    QCOMPARE(dlg.m_bFinished, 0);
    QCOMPARE(dlg.findChild<QProgressBar*>("1031")->value(), 0);
}

void TestDownloadDialogs::downloadDialogSavesTheVideoAndCloses()
{
    CYTDLDlg dlg;
    dlg.m_strPageUrl = QString::fromStdString(m_server->url("/file/watch.html"));
    dlg.m_nFileNumber = 3;
    QCOMPARE(dlg.windowTitle(), QString("Downloading Youtube Video File ....."));
    // exec() returns once the dialog has saved the file and closed itself.
    dlg.exec();
    QCOMPARE(dlg.m_bFinished, 1);
    QCOMPARE(dlg.m_strFolder, ytFile(3));
    QCOMPARE(QString(dlg.m_szDownloadUrl),
             QString::fromStdString("http://" + m_server->host() + "/get_video.php?video_id=clip.bin&t=tok"));
    QFile saved(ytFile(3));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray(30000, 'v'));
    QCOMPARE(dlg.findChild<QProgressBar*>("1031")->value(), 100);
    // A successful download shows no message box.
    QVERIFY(MessageBox::history().empty());
}

void TestDownloadDialogs::unusableWatchPageTellsAndCloses()
{
    // The first address serves a page with no swfArgs line; the second has no scheme. Both must
    // give the same message.
    for (const std::string& page : {m_server->url("/len/100"), m_server->host() + "/file/watch.html"}) {
        MessageBox::clearHistory();
        CYTDLDlg dlg;
        dlg.m_strPageUrl = QString::fromStdString(page);
        dlg.m_nFileNumber = 4;
        dlg.exec();
        QCOMPARE(dlg.m_bFinished, 0);
        QCOMPARE(MessageBox::history().size(), std::size_t(1));
        QVERIFY(MessageBox::history()[0].text.startsWith("Invaild Youtube url!"));
        // The failure text is the same text the message box showed.
        QCOMPARE(dlg.failure(), MessageBox::history()[0].text);
        QCOMPARE(MessageBox::history()[0].caption, QString("Info"));
        QCOMPARE(MessageBox::history()[0].icon, QMessageBox::NoIcon);
    }
    QVERIFY(!QFileInfo::exists(ytFile(4)));
}

void TestDownloadDialogs::downloadErrorKeepsTheDialogOpen()
{
    // gone.html parses but names a video the server lacks, so the error comes from the download
    // step.
    CYTDLDlg dlg;
    dlg.m_strPageUrl = QString::fromStdString(m_server->url("/file/gone.html"));
    dlg.m_nFileNumber = 5;
    dlg.show();
    QVERIFY(QTest::qWaitFor([] { return RunningBackgroundThreads() == 0; }, 10000));
    // The extra wait gives any close queued by the worker time to run before visibility is
    // checked.
    QTest::qWait(100);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.m_bFinished, 0);
    QVERIFY(MessageBox::history().empty());
    // The window says what happened instead of leaving a bar that stopped, and its button closes.
    auto* status = dlg.findChild<QLabel*>("status");
    QVERIFY(status && status->isVisible());
    QCOMPARE(status->text(), dlg.failure());
    QVERIFY(!dlg.failure().isEmpty());
    auto* button = dlg.findChild<QPushButton*>("2");
    QCOMPARE(button->text(), QString("Close"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!QFileInfo::exists(ytFile(5)));
}

void TestDownloadDialogs::fileThatCannotBeWrittenIsReported()
{
    // A folder where the file should go: the save fails with the system's reason.
    QVERIFY(QDir().mkpath(ytFile(6)));
    CYTDLDlg dlg;
    dlg.m_strPageUrl = QString::fromStdString(m_server->url("/file/watch.html"));
    dlg.m_nFileNumber = 6;
    dlg.show();
    QTRY_COMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history()[0].caption, QString("Error"));
    QVERIFY2(MessageBox::history()[0].text.contains(ytFile(6)), qPrintable(MessageBox::history()[0].text));
    QVERIFY2(MessageBox::history()[0].text.contains(QString::fromLocal8Bit(strerror(EISDIR))),
             qPrintable(MessageBox::history()[0].text));
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.m_bFinished, 0);
    dlg.close();
}

void TestDownloadDialogs::closingMidTransferReturnsAtOnceAndSavesNothing()
{
    // A download worker of a closed window sends nothing more and ends by itself.
    {
        RecordingWnd wnd;
        wnd.show();
        wnd.AddDownload(m_server->url("/slow/2000000").c_str(), kIdleThreadPriority);
        // These three events are check, start and the first block.
        QTRY_VERIFY(wnd.events.size() >= 3); // check, start and a first block
        const auto start = std::chrono::steady_clock::now();
        wnd.close();
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200));
        const QStringList atClose = wnd.events;
        QTest::qWait(500);
        QCOMPARE(wnd.events, atClose);
    }
    // The closed window's worker must end by itself within five seconds.
    QVERIFY(WaitForBackgroundThreads(5000));

    // The dialog closed by its close box mid-transfer: no file, m_bFinished stays 0.
    writePage("slow.html", "slow:200000");
    CYTDLDlg dlg;
    dlg.m_strPageUrl = QString::fromStdString(m_server->url("/file/slow.html"));
    dlg.m_nFileNumber = 7;
    dlg.show();
    // The close waits until the bar has moved, so it lands mid-transfer.
    QTRY_VERIFY(dlg.findChild<QProgressBar*>("1031")->value() > 0);
    const auto start = std::chrono::steady_clock::now();
    dlg.close();
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200));
    QVERIFY(!dlg.isVisible());
    QVERIFY(WaitForBackgroundThreads(5000));
    QCOMPARE(dlg.m_bFinished, 0);
    QVERIFY(!QFileInfo::exists(ytFile(7)));
}

void TestDownloadDialogs::percentNeverOverflows()
{
    // 25000000 of 50000000 gives 50.
    QCOMPARE(CYTDLDlg::Percent(25000000, 50000000), 50);
    // A zero total gives 0 instead of dividing by zero.
    QCOMPARE(CYTDLDlg::Percent(123, 0), 0);
    // INT32_MAX * 100 does not fit in 32 bits, so Percent must not multiply in int32 before
    // dividing.
    QCOMPARE(CYTDLDlg::Percent(INT32_MAX, INT32_MAX), 100);
    // The result is truncated, not rounded: (INT32_MAX - 1) of INT32_MAX gives 99.
    QCOMPARE(CYTDLDlg::Percent(INT32_MAX - 1, INT32_MAX), 99);
    // 30000000 of 2000000000 is 1.5 percent, which truncates to 1.
    QCOMPARE(CYTDLDlg::Percent(30000000, 2000000000), 1);
}

void TestDownloadDialogs::maximiseIsIgnored()
{
    CYTDLDlg dlg;
    dlg.m_strPageUrl = "no address";
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The queued Ok answers a box, should showing the dialog with an unusable address open one.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    dlg.showMaximized();
    // Even with no maximise button, showMaximized must leave the window unmaximised.
    QVERIFY(!(dlg.windowState() & Qt::WindowMaximized));
    dlg.close();
}

QTEST_MAIN(TestDownloadDialogs)
#include "TestDownloadDialogs.moc"
