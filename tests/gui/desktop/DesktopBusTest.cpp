// The real desktop backend against services that hang: a private bus (our own dbus-daemon) serves as
// both the session and the system bus, and stand-ins for the screen saver, logind and the
// notification service take the calls on their own thread without answering the ones that may hang
// on a real desktop (PowerOff behind an authentication prompt, a stuck screen saver). The window's
// thread must come back at once. The window's notification at the end of a run goes to the same bus.

#include "../app/TestSupport.h"

#include "app/CZemVideoConverterDlg.h"
#include "app/DesktopActions.h"
#include "app/DesktopNotifier.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <mutex>

namespace {

// Far below the bus's own reply time-out (25 s), which a blocking call would wait out.
constexpr qint64 kPromptMs = 5000;

struct CallLog
{
    std::mutex mutex;
    QStringList calls; // "member(arguments)"
    bool screenSaverAnswers = true;
    bool notificationsAnswer = true;
    QStringList notices; // "summary: body"

    QStringList copy()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class StandIn final : public QDBusVirtualObject
{
public:
    explicit StandIn(CallLog* log) : m_log(log) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QStringList args;
        for (const QVariant& a : message.arguments())
            args << a.toString();
        bool answer = false;
        bool notify = false;
        {
            std::lock_guard lock(m_log->mutex);
            m_log->calls << message.interface() + "." + message.member() + "(" + args.join(',') + ")";
            answer = m_log->screenSaverAnswers;
            if (message.member() == "Notify" && args.size() >= 5) {
                m_log->notices << args[3] + ": " + args[4];
                notify = m_log->notificationsAnswer;
            }
        }
        if (notify)
            connection.send(message.createReply(QVariant::fromValue(7u)));
        if (message.interface() == "org.freedesktop.ScreenSaver" && message.member() == "Inhibit" && answer)
            connection.send(message.createReply(QVariant::fromValue(42u)));
        else if (message.interface() == "org.freedesktop.login1.Manager" && message.member() == "Inhibit")
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "not here"));
        // Everything else is taken and never answered.
        return true;
    }

private:
    CallLog* m_log;
};

// The stand-ins live on their own thread with their own connection, so they take calls even while
// the test's thread is busy.
class ServiceThread final : public QThread
{
public:
    ServiceThread(QString address, CallLog* log) : m_address(std::move(address)), m_log(log) {}
    bool ready()
    {
        std::lock_guard lock(m_mutex);
        return m_ready;
    }

protected:
    void run() override
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, "stand-ins");
        StandIn screenSaver(m_log);
        StandIn logind(m_log);
        StandIn notifications(m_log);
        const bool ok = bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &screenSaver) &&
                        bus.registerVirtualObject("/org/freedesktop/login1", &logind) &&
                        bus.registerVirtualObject("/org/freedesktop/Notifications", &notifications) &&
                        bus.registerService("org.freedesktop.Notifications") &&
                        bus.registerService("org.freedesktop.ScreenSaver") &&
                        bus.registerService("org.freedesktop.login1");
        {
            std::lock_guard lock(m_mutex);
            m_ready = ok;
        }
        exec();
        bus.unregisterObject("/org/freedesktop/ScreenSaver");
        bus.unregisterObject("/org/freedesktop/login1");
        bus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("stand-ins");
    }

public:
    // The notification service reports a click on notification `id`.
    void click(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QString("default");
        QDBusConnection("stand-ins").send(signal);
    }

private:
    QString m_address;
    CallLog* m_log;
    std::mutex m_mutex;
    bool m_ready = false;
};

} // namespace

class DesktopBusTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY2(m_daemon.waitForStarted(10000), "dbus-daemon (package dbus) is not installed");
        QVERIFY(m_daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything in this process opens a bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        m_service = std::make_unique<ServiceThread>(address, &m_log);
        m_service->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_service->ready(), 10000);
    }

    void cleanupTestCase()
    {
        if (m_service) {
            m_service->quit();
            m_service->wait();
        }
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void powerOffRequestDoesNotWaitForTheAnswer()
    {
        DesktopBackend backend;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(backend.powerOff());
        QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
        // The request did go out, interactive and never forced.
        QTRY_VERIFY(m_log.copy().contains("org.freedesktop.login1.Manager.PowerOff(true)"));
    }

    void releaseDoesNotWaitForAHungScreenSaver()
    {
        DesktopBackend backend;
        const unsigned cookie = backend.inhibitScreenSaver();
        QVERIFY(cookie != 0);
        QCOMPARE(m_log.copy().filter("ScreenSaver.Inhibit(").size(), 1);

        QElapsedTimer clock;
        clock.start();
        backend.releaseScreenSaver(cookie);
        QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(m_log.copy().contains("org.freedesktop.ScreenSaver.UnInhibit(42)"));
        // Released once: a second release of the same cookie sends nothing.
        backend.releaseScreenSaver(cookie);
        QTest::qWait(100);
        QCOMPARE(m_log.copy().filter("UnInhibit").size(), 1);
    }

    void hungInhibitorGivesUpInsteadOfHoldingTheRun()
    {
        {
            std::lock_guard lock(m_log.mutex);
            m_log.screenSaverAnswers = false;
        }
        DesktopBackend backend;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(backend.inhibitScreenSaver(), 0u); // neither service gave an inhibitor
        QVERIFY2(clock.elapsed() < 4 * kPromptMs, qPrintable(QString::number(clock.elapsed())));
        std::lock_guard lock(m_log.mutex);
        m_log.screenSaverAnswers = true;
    }

    void notificationIsSentAndItsClickReported()
    {
        DesktopNotifier notifier;
        QSignalSpy clicked(&notifier, &DesktopNotifier::activated);
        QElapsedTimer clock;
        clock.start();
        notifier.Show("Conversion finished", "2 files converted, 1 failed.");
        QVERIFY(clock.elapsed() < kPromptMs);
        QTRY_VERIFY(notices().contains("Conversion finished: 2 files converted, 1 failed."));
        QTest::qWait(200);   // the service's answer (the notification's id) arrives first
        m_service->click(8); // someone else's notification
        m_service->click(7);
        QTRY_COMPARE(clicked.count(), 1);
        QTest::qWait(100);
        QCOMPARE(clicked.count(), 1);
    }

    void hungNotificationServiceCostsNothing()
    {
        setNotificationsAnswer(false);
        DesktopNotifier notifier;
        QElapsedTimer clock;
        clock.start();
        notifier.Show("Conversion finished", "1 file converted, 0 failed.");
        QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(notices().contains("Conversion finished: 1 file converted, 0 failed."));
        setNotificationsAnswer(true);
    }

    void runEndingBehindTheUsersBackIsNotified()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("data"));
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(MakeClip(clip, 1, 1));
        StartFresh(dir.filePath("data"));
        auto desktop = std::make_shared<DesktopLog>();
        SetSystemBackend(std::make_unique<RecordingBackend>(desktop));
        {
            std::lock_guard lock(m_log.mutex);
            m_log.notices.clear();
        }
        CZemVideoConverterDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.findChild<QCheckBox*>("1011")->setChecked(false);
        window.findChild<QCheckBox*>("1012")->setChecked(false);
        FileDialog::setNextDirectory(dir.filePath("out"));
        window.findChild<CIconButton*>("1008")->click();
        AddFilesThroughDialog(&window, {clip});

        // In front and active: the window itself shows the result, nothing is sent.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.findChild<CIconButton*>("1004")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isRunning(), 240000);
        QTest::qWait(200);
        QVERIFY(notices().isEmpty());

        // Minimised: the result is sent, and a click brings the window back.
        window.list()->SetCheckState(0, 0, 1);
        AddFilesThroughDialog(&window, {clip});
        window.showMinimized();
        window.findChild<CIconButton*>("1004")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isRunning(), 240000);
        QTRY_COMPARE(notices(), QStringList{"Conversion finished: 1 file converted, 0 failed."});
        QTest::qWait(200);
        m_service->click(7);
        QTRY_VERIFY(!window.isMinimized());
        SetSystemBackend(nullptr);
    }

private:
    QStringList notices()
    {
        std::lock_guard lock(m_log.mutex);
        return m_log.notices;
    }
    void setNotificationsAnswer(bool on)
    {
        std::lock_guard lock(m_log.mutex);
        m_log.notificationsAnswer = on;
    }

    QProcess m_daemon;
    CallLog m_log;
    std::unique_ptr<ServiceThread> m_service;
};

QTEST_MAIN(DesktopBusTest)
#include "DesktopBusTest.moc"
