// The conversion run end to end: the real window converts real generated clips with the real encoder
// on its worker thread; the desktop is a recording backend, so finishing actions never power off or
// open a folder.

#include "TestClip.h"
#include "TestSupport.h"

#include "app/CPowerOffDlg.h"
#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "controls/CellPainter.h"
#include "engine/AvProbe.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace {
constexpr int kRunTimeout = 240000;

// The encoders this process has started that are still running.
int runningEncoders()
{
    int count = 0;
    const std::string parent = std::to_string(::getpid());
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            QFile stat(QString("/proc/%1/stat").arg(entry->d_name));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...
            const QByteArray line = stat.readAll();
            const int close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (line.contains("(acm)") && fields.size() > 1 && fields[1] == parent.c_str())
                ++count;
        }
        ::closedir(proc);
    }
    return count;
}

} // namespace

class TestConversionRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void convertsCheckedRowsThenFinishes();
    void laterRunSkipsDoneRowsAndStillFinishes();
    void shutdownReplacesFinishMessage();
    void missingSourceEndsRunWithoutFinishing();
    void failedConversionEndsRunWithTraceAdvice();
    void outputsTakeTheFirstFreeNameAndReplaceNothing();
    void sourceInTheDestinationIsKeptAndTheOutputNumbered();
    void stopEndsCurrentFileOnly();
    void stopRightAfterStartIsAStopNeverAFailure_data();
    void stopRightAfterStartIsAStopNeverAFailure();
    void closingDuringARunAsksAndYesStopsAndQuits();
    void closingWindowDuringRunStopsWorker();
    void rowsConvertSideBySideEachFromItsOwnSource_data();
    void rowsConvertSideBySideEachFromItsOwnSource();
    void stopEndsEveryFileInProgressThenStopAllEndsTheRun();
    void stopAllIsOnTheStopButtonForMouseKeyboardAndScreenReader();
    void failureStartsNoNewRowAndLetsTheOthersFinish();
    void closingWindowDuringParallelRunEndsEveryEncoder();
    void aFullDiskFailsBothRowsInProgressWithoutASuccess();

private:
    CZemVideoConverterDlg& window() { return *m_dlg; }
    template <typename T> T* control(const char* id) { return m_dlg->findChild<T*>(id); }
    void addFiles(const QStringList& paths)
    {
        AddFilesThroughDialog(m_dlg.get(), paths);
        QCOMPARE(window().rowCount(), paths.size());
    }
    void chooseDestination()
    {
        FileDialog::setNextDirectory(m_out);
        QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    }
    void start()
    {
        QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
        QVERIFY(window().isRunning());
    }
    bool waitForRunEnd()
    {
        return QTest::qWaitFor([this] { return !window().isRunning(); }, kRunTimeout);
    }
    int percent(int row)
    {
        auto data = window().list()->GetCellData(row, 5);
        return data && data->showProgress ? data->percent : -1;
    }
    void setFilesAtOnce(int n) { control<QSpinBox>("filesAtOnce")->setValue(n); }
    // The Status cell's text as drawn ("37%", "Stopped at 12%"); empty when it is no bar.
    QString statusText(int row)
    {
        auto data = window().list()->GetCellData(row, 5);
        return data && data->showProgress ? FormatProgressText(data->progressFormat, data->percent) : QString();
    }
    QString traceText()
    {
        QFile log(m_dir.filePath("data/zem.dbg"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // A row the user stopped: not done, still checked, its bar where it got to, and whatever it
    // wrote kept under a name that says it is partial (also in its tooltip and the trace).
    void verifyStopped(int row, const QString& partial)
    {
        QCOMPARE(window().item(row).done, 0);
        QCOMPARE(window().list()->GetCheckState(row, 0), 1);
        QVERIFY2(percent(row) < 100, qPrintable(statusText(row)));
        QCOMPARE(statusText(row), QString("Stopped at %1%").arg(percent(row)));
        // Read whole in its cell, not cut to "pped at 2".
        const int textWidth = window().list()->fontMetrics().horizontalAdvance("Stopped at 99%");
        QVERIFY2(window().list()->columnWidth(5) >= textWidth + 6, qPrintable(QString::number(textWidth)));
        const QString tip = window().list()->GetCellToolTip(row, 5);
        if (partial.isEmpty()) {
            QVERIFY2(tip.endsWith("Nothing was written."), qPrintable(tip));
            return;
        }
        QCOMPARE(tip, QString("Stopped at %1%. Partial output: %2").arg(percent(row)).arg(partial));
        QVERIFY2(traceText().contains("partial output kept: " + partial + "\r\n"), qPrintable(partial));
        const AvProbeResult cut = AvProbeFile(partial.toStdString());
        QVERIFY2(cut.ok, qPrintable(partial));
        QVERIFY2(cut.durationSeconds < 250.0, QByteArray::number(cut.durationSeconds));
    }
    QString endMessage() { return MessageBox::history().empty() ? QString() : MessageBox::history().back().text; }
    static QString stoppedMessage(int converted, int total)
    {
        return QString("Conversion stopped: %1 of %2 %3 converted. The stopped files stay checked; Start "
                       "converts them again.")
            .arg(converted)
            .arg(total)
            .arg(total == 1 ? "file" : "files");
    }
    // Rows whose bar shows and has not reached its end.
    QList<int> rowsInProgress()
    {
        QList<int> rows;
        for (int row = 0; row < window().rowCount(); ++row)
            if (percent(row) >= 0 && percent(row) < 100)
                rows << row;
        return rows;
    }
    QStringList outputsNamed(const QString& baseName) { return QDir(m_out).entryList({baseName + ".*"}, QDir::Files); }
    QString copyOf(const QString& clip, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        return QFile::copy(clip, path) ? path : QString();
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_short; // 2 s picture and tone
    QString m_long;  // 60 s picture and tone
    // 300 s, also named "long.mp4": the conversion lasts long enough for a Stop to land in it on a
    // fast machine, and stopping it early costs little.
    QString m_stoppable;
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestConversionRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(QString(ZEM_TEST_BIN_DIR) + "acm"), "the encoder acm is not built");
    m_short = m_dir.filePath("short.mp4");
    m_long = m_dir.filePath("long.mp4");
    QVERIFY(MakeClip(m_short, 2, 2));
    QVERIFY(MakeClip(m_long, 60, 60));
    QVERIFY(QDir(m_dir.path()).mkpath("slow"));
    m_stoppable = m_dir.filePath("slow/long.mp4");
    QVERIFY(MakeClip(m_stoppable, 300, 300));
    QDir(m_dir.path()).mkpath("data");
}

void TestConversionRun::init()
{
    StartFresh(m_dir.filePath("data"));
    m_out = m_dir.filePath("out");
    QDir(m_out).removeRecursively();
    m_desktop = RecordDesktop();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
    chooseDestination();
}

void TestConversionRun::cleanup()
{
    m_dlg.reset();
    SetSystemBackend(nullptr);
}

void TestConversionRun::convertsCheckedRowsThenFinishes()
{
    const QString first = copyOf(m_short, "clip.part1.mp4");
    const QString skipped = copyOf(m_short, "skipped.mp4");
    const QString third = copyOf(m_short, "third clip.mp4");
    addFiles({first, skipped, third});
    window().list()->SetCheckState(1, 0, 0);

    start();
    // During the run: the nine controls swap, the list offers no menu.
    for (const char* id : {"1001", "1002", "1003", "1004", "1018", "1019", "1007", "filesAtOnce", "1017"})
        QVERIFY2(!control<QWidget>(id)->isEnabled(), id);
    QVERIFY(control<QWidget>("1005")->isEnabled());
    emit window().list()->customContextMenuRequested(QPoint(5, 5));
    QTest::qWait(50);
    QVERIFY(!control<QMenu>("145")->isVisible());

    QVERIFY(waitForRunEnd());
    QTRY_VERIFY(control<QWidget>("1004")->isEnabled());
    QVERIFY(!control<QWidget>("1005")->isEnabled());

    // The destination folder was created; each output is named after its source up to the last dot.
    QCOMPARE(outputsNamed("clip.part1"), QStringList{"clip.part1.mpg"});
    QCOMPARE(outputsNamed("third clip"), QStringList{"third clip.mpg"});
    QVERIFY(outputsNamed("skipped").isEmpty());
    for (int row : {0, 2}) {
        QCOMPARE(percent(row), 100);
        QCOMPARE(window().item(row).done, 1);
        const AvProbeResult out = AvProbeFile(window().item(row).outPath);
        QVERIFY2(out.ok && out.hasVideo && out.hasAudio, window().item(row).outPath.c_str());
        QCOMPARE(out.width, 720);
    }
    QCOMPARE(window().item(0).outPath, (m_out + "/clip.part1.mpg").toStdString());
    QCOMPARE(percent(1), -1);
    QCOMPARE(window().list()->GetCellText(1, 5), QString("Ready"));
    QCOMPARE(window().item(1).done, 0);

    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().caption, QString("Info"));
    QCOMPARE(m_desktop->openedCopy(), std::vector<std::string>{(m_out + "/").toStdString()});
    QCOMPARE(m_desktop->powerOffs, 0);
    QCOMPARE(m_desktop->inhibits, 1);
    // Released on the run's own thread after the window shows the run ended (a slow release must
    // not hold up the next Start), so it may come a moment later.
    QTRY_COMPARE(m_desktop->releases, 1);

    // The unchecked row does not hold the window open.
    window().close();
    QTRY_VERIFY(!window().isVisible());
}

void TestConversionRun::laterRunSkipsDoneRowsAndStillFinishes()
{
    addFiles({copyOf(m_short, "once.mp4")});
    control<QCheckBox>("1011")->setChecked(false);
    start();
    QVERIFY(waitForRunEnd());
    QCOMPARE(CountShown("Encoding Finish!"), 1);
    const QString output = m_out + "/once.mpg";
    QVERIFY(QFile::remove(output));

    start();
    QVERIFY(waitForRunEnd());
    QCOMPARE(CountShown("Encoding Finish!"), 2);
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::shutdownReplacesFinishMessage()
{
    addFiles({copyOf(m_short, "last.mp4")});
    control<QCheckBox>("1012")->setChecked(true);
    CPowerOffDlg::setCountdownSeconds(1); // the countdown itself is tested with the window's use
    start();
    QVERIFY(waitForRunEnd());
    QTRY_COMPARE(m_desktop->powerOffs, 1);
    CPowerOffDlg::setCountdownSeconds(60);
    QCOMPARE(CountShown("Encoding Finish!"), 0);
    QVERIFY(m_desktop->openedCopy().empty());
    QVERIFY(QFileInfo(m_out + "/last.mpg").size() > 0);
}

void TestConversionRun::missingSourceEndsRunWithoutFinishing()
{
    const QString gone = copyOf(m_short, "gone.mp4");
    const QString after = copyOf(m_short, "after.mp4");
    addFiles({gone, after});
    QVERIFY(QFile::remove(gone));
    start();
    QVERIFY(waitForRunEnd());

    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().front();
    QCOMPARE(shown.caption, QString("Error"));
    QCOMPARE(shown.text, gone + " not exist!");
    QCOMPARE(shown.icon, QMessageBox::NoIcon);
    QCOMPARE(window().item(0).done, 0);
    QCOMPARE(window().item(1).done, 0);
    QVERIFY(outputsNamed("after").isEmpty());
    QVERIFY(m_desktop->openedCopy().empty());
    QTRY_VERIFY(control<QWidget>("1004")->isEnabled());
}

void TestConversionRun::failedConversionEndsRunWithTraceAdvice()
{
    const QString broken = copyOf(m_short, "broken.mp4");
    addFiles({broken, copyOf(m_short, "untouched.mp4")});
    // One at a time: the failure ends the run before the next row starts.
    setFilesAtOnce(1);
    // The file was readable when added; by the time the run reaches it, it is not media any more.
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));
    f.close();
    start();
    QVERIFY(waitForRunEnd());

    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().front();
    QCOMPARE(shown.caption, QString("Error"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.text, "Convert fail! Please send the trace file \"" + m_dir.filePath("data") + "/zem.dbg\" to " +
                             QString::fromStdString(SupportEmail()));
    QCOMPARE(window().item(0).done, 1);
    QVERIFY(outputsNamed("broken").isEmpty());
    QCOMPARE(window().item(1).done, 0);
    QVERIFY(outputsNamed("untouched").isEmpty());
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::outputsTakeTheFirstFreeNameAndReplaceNothing()
{
    // Two sources with one base name, and a file of the user's under that name in the destination.
    QVERIFY(QDir().mkpath(m_dir.filePath("a")) && QDir().mkpath(m_dir.filePath("b")) && QDir().mkpath(m_out));
    const QString first = m_dir.filePath("a/clip.mp4"), second = m_dir.filePath("b/clip.avi");
    QFile::remove(first);
    QFile::remove(second);
    QVERIFY(QFile::copy(m_short, first) && QFile::copy(m_short, second));
    {
        QFile own(m_out + "/clip.mpg");
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("the user's own file");
    }
    addFiles({first, second});
    start();
    QVERIFY(waitForRunEnd());

    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QFile own(m_out + "/clip.mpg");
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("the user's own file"));
    QFile log(m_dir.filePath("data/zem.dbg"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray trace = log.readAll();
    // Each command line ends its own line, before anything the encoder printed.
    for (const QString& source : {first, second}) {
        const qsizetype at = trace.indexOf(("-i \"" + source + "\"").toUtf8());
        QVERIFY2(at >= 0, trace.constData());
        const QByteArray line = trace.mid(at, trace.indexOf("\r\n", at) - at);
        QVERIFY2(trace.indexOf("\r\n", at) > at && !line.contains("Module:") && !line.contains("ffmpeg"),
                 line.constData());
    }
    for (int row : {0, 1}) {
        const QString expected = m_out + QString("/clip (%1).mpg").arg(row + 2);
        QCOMPARE(QString::fromStdString(window().item(row).outPath), expected);
        QCOMPARE(window().list()->GetCellToolTip(row, 5), expected);
        QVERIFY2(trace.contains(("Output file: " + expected + "\r\n").toUtf8()), trace.constData());
        QVERIFY(AvProbeFile(expected.toStdString()).ok);
    }
}

void TestConversionRun::sourceInTheDestinationIsKeptAndTheOutputNumbered()
{
    // A DVD conversion of an .mpg lying in the destination folder: its name is taken by the source.
    QVERIFY(QDir().mkpath(m_out));
    const QString source = m_out + "/same.mpg";
    QVERIFY(QFile::copy(m_short, source));
    const QByteArray before = [&] {
        QFile f(source);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    addFiles({source});
    start();
    QVERIFY(waitForRunEnd());

    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QFile after(source);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QCOMPARE(QString::fromStdString(window().item(0).outPath), m_out + "/same (2).mpg");
    QVERIFY(AvProbeFile(window().item(0).outPath).ok);
}

void TestConversionRun::stopEndsCurrentFileOnly()
{
    addFiles({m_stoppable, copyOf(m_short, "next.mp4")});
    setFilesAtOnce(1);
    // Both finishing actions asked for: a run the user stopped does neither.
    control<QCheckBox>("1011")->setChecked(true);
    control<QCheckBox>("1012")->setChecked(true);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2; }, kRunTimeout));
    QVERIFY(percent(0) < 100);
    // Escape asks before it throws the running conversion away; No keeps the window and the run.
    MessageBox::setNextAnswer(QMessageBox::No);
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QVERIFY(window().isVisible());
    QVERIFY(window().isRunning());
    QTest::mouseClick(control<QWidget>("1005"), Qt::LeftButton);
    QVERIFY(waitForRunEnd());

    verifyStopped(0, m_out + "/long (partial).mpg");
    QVERIFY(!QFileInfo::exists(m_out + "/long.mpg"));
    // The run went on with the next row.
    QCOMPARE(window().item(1).done, 1);
    QCOMPARE(percent(1), 100);
    QVERIFY(QFileInfo(m_out + "/next.mpg").size() > 0);
    QCOMPARE(CountShown("Encoding Finish!"), 0);
    QCOMPARE(endMessage(), stoppedMessage(1, 2));
    QTest::qWait(100);
    QCOMPARE(m_desktop->powerOffs, 0);
    QVERIFY(m_desktop->openedCopy().empty());
    QVERIFY(!QApplication::activeModalWidget());

    // The next Start takes the stopped row again, to the name its partial output left free.
    start();
    QTRY_COMPARE_WITH_TIMEOUT(window().list()->GetCellToolTip(0, 5), m_out + "/long.mpg", kRunTimeout);
    QVERIFY(QTest::qWaitFor([this] { return statusText(0) == QString("%1%").arg(percent(0)) && percent(0) >= 2; },
                            kRunTimeout));
    QCOMPARE(percent(1), 100); // the converted row is not taken again
    control<QAction>("stopAll")->trigger();
    QVERIFY(waitForRunEnd());
    verifyStopped(0, m_out + "/long (partial) (2).mpg");
    QVERIFY(AvProbeFile((m_out + "/long (partial).mpg").toStdString()).ok);
    QCOMPARE(endMessage(), stoppedMessage(0, 1));
    QCOMPARE(m_desktop->powerOffs, 0);
}

void TestConversionRun::stopRightAfterStartIsAStopNeverAFailure_data()
{
    QTest::addColumn<int>("filesAtOnce");
    QTest::addColumn<int>("rows");
    QTest::newRow("three at once") << 3 << 3;
    QTest::newRow("one at a time, two rows") << 1 << 2;
}

void TestConversionRun::stopRightAfterStartIsAStopNeverAFailure()
{
    QFETCH(int, filesAtOnce);
    QFETCH(int, rows);
    QStringList files;
    for (int i = 0; i < rows; ++i)
        files << copyOf(m_short, QString("quick%1.mp4").arg(i));
    addFiles(files);
    setFilesAtOnce(filesAtOnce);
    start();
    QTest::mouseClick(control<QWidget>("1005"), Qt::LeftButton);
    QVERIFY(waitForRunEnd());

    // The files in progress stopped (before their encoders had written anything worth keeping);
    // the rest of the list was converted.
    const int stopped = std::min(filesAtOnce, rows);
    for (int row = 0; row < stopped; ++row) {
        QCOMPARE(window().item(row).done, 0);
        QCOMPARE(window().list()->GetCheckState(row, 0), 1);
        QVERIFY2(statusText(row).startsWith("Stopped at "), qPrintable(statusText(row)));
        QVERIFY(percent(row) < 100);
    }
    for (int row = stopped; row < rows; ++row) {
        QCOMPARE(window().item(row).done, 1);
        QVERIFY(AvProbeFile(window().item(row).outPath).ok);
    }
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(endMessage(), stoppedMessage(rows - stopped, rows));
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::closingDuringARunAsksAndYesStopsAndQuits()
{
    addFiles({copyOf(m_short, "first.mp4"), m_stoppable, copyOf(m_short, "never.mp4")});
    setFilesAtOnce(1);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(1) >= 2; }, kRunTimeout));

    // No, the button Enter presses: the window and the run go on.
    window().close();
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().icon, QMessageBox::Question);
    QVERIFY(MessageBox::history().back().text.startsWith("A conversion is running. Stop it and quit?"));
    QVERIFY(window().isVisible());
    QVERIFY(window().isRunning());

    // Yes: every encoder stops, the window stays until they have, then it goes; nothing more is shown.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    window().close();
    QVERIFY(window().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window().isVisible(), kRunTimeout);
    QVERIFY(!window().isRunning());
    QCOMPARE(window().result(), int(QDialog::Rejected));
    QCOMPARE(runningEncoders(), 0);
    QCOMPARE(MessageBox::history().size(), std::size_t(2));
    // The finished output is kept, the stopped one as partial; the last row never started.
    QVERIFY(AvProbeFile((m_out + "/first.mpg").toStdString()).ok);
    QVERIFY(AvProbeFile((m_out + "/long (partial).mpg").toStdString()).ok);
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(m_desktop->powerOffs, 0);
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::closingWindowDuringRunStopsWorker()
{
    addFiles({m_long, copyOf(m_short, "never.mp4")});
    setFilesAtOnce(1);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2; }, kRunTimeout));
    m_dlg.reset();
    // The worker was joined: nothing more is shown and the second row never started.
    QVERIFY(MessageBox::history().empty());
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(m_desktop->inhibits, m_desktop->releases);
}


void TestConversionRun::rowsConvertSideBySideEachFromItsOwnSource_data()
{
    QTest::addColumn<int>("filesAtOnce");
    QTest::addColumn<int>("mostAtOnce");
    QTest::newRow("three at once") << 3 << 3;
    QTest::newRow("one at a time") << 1 << 1;
}

void TestConversionRun::rowsConvertSideBySideEachFromItsOwnSource()
{
    QFETCH(int, filesAtOnce);
    QFETCH(int, mostAtOnce);
    // Six sources, red and blue by turns; the first two share a name, so their outputs need two names.
    QStringList sources;
    for (int i = 0; i < 6; ++i) {
        const QString folder = m_dir.filePath(QString("src%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + (i < 2 ? "/same.mkv" : QString("/c%1.mkv").arg(i));
        QVERIFY(MakeColourClip(path.toStdString(), i % 2 ? "blue" : "red", 3));
        sources << path;
    }
    addFiles(sources);
    setFilesAtOnce(filesAtOnce);
    start();
    QVERIFY(!control<QSpinBox>("filesAtOnce")->isEnabled());

    int most = 0;
    QList<int> startOrder;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<int> running = rowsInProgress();
            most = std::max(most, static_cast<int>(running.size()));
            for (int row = 0; row < window().rowCount(); ++row)
                if (percent(row) >= 0 && !startOrder.contains(row))
                    startOrder << row;
            return !window().isRunning();
        },
        kRunTimeout));
    QTRY_VERIFY(control<QSpinBox>("filesAtOnce")->isEnabled());

    QCOMPARE(startOrder, (QList<int>{0, 1, 2, 3, 4, 5}));
    if (mostAtOnce == 1)
        QCOMPARE(most, 1);
    else
        QVERIFY2(most >= 2, qPrintable(QString("at most %1 rows ran at once").arg(most)));
    // Names are claimed in list order: the first row gets the plain name.
    QCOMPARE(QString::fromStdString(window().item(0).outPath), m_out + "/same.mpg");
    QCOMPARE(QString::fromStdString(window().item(1).outPath), m_out + "/same (2).mpg");
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(window().item(row).done, 1);
        QCOMPARE(percent(row), 100);
        const std::string output = window().item(row).outPath;
        QCOMPARE(QString::fromStdString(FirstFrameColour(output)), QString(row % 2 ? "blue" : "red"));
        QVERIFY2(AvProbeFile(output).hasAudio, output.c_str());
    }
    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(m_desktop->openedCopy().size(), std::size_t(1));
}

void TestConversionRun::stopEndsEveryFileInProgressThenStopAllEndsTheRun()
{
    addFiles({m_stoppable, copyOf(m_stoppable, "long2.mp4"), copyOf(m_stoppable, "long3.mp4"),
              copyOf(m_stoppable, "long4.mp4"), copyOf(m_short, "never.mp4")});
    setFilesAtOnce(2);
    const QString base = window().windowTitle();
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2 && percent(1) >= 2; }, kRunTimeout));
    QVERIFY(percent(0) < 100 && percent(1) < 100);
    QCOMPARE(percent(2), -1);
    // Both files in progress are named in the title.
    QTRY_VERIFY2(window().windowTitle().contains(QString::fromUtf8(" \u2014 files 1, 2 of 5 \u2014 ")),
                 qPrintable(window().windowTitle()));

    QTest::mouseClick(control<QWidget>("1005"), Qt::LeftButton);
    // Stop ended both files in progress; the run goes on with the next rows.
    QVERIFY(QTest::qWaitFor(
        [this] {
            return statusText(2) == QString("%1%").arg(percent(2)) && percent(2) >= 2 &&
                   statusText(3) == QString("%1%").arg(percent(3)) && percent(3) >= 2;
        },
        kRunTimeout));
    verifyStopped(0, m_out + "/long (partial).mpg");
    verifyStopped(1, m_out + "/long2 (partial).mpg");
    // The stopped files count as nothing done: the shares of the two files converting are all there is.
    const QRegularExpression title("^(\\d+)% \u2014 files 3, 4 of 5 \u2014 " + QRegularExpression::escape(base) + "$");
    QTRY_VERIFY2(title.match(window().windowTitle()).hasMatch(), qPrintable(window().windowTitle()));
    const int whole = title.match(window().windowTitle()).captured(1).toInt();
    QVERIFY2(whole <= 40, qPrintable(window().windowTitle()));

    // Stop all from the list's menu, which during a run offers the ways to stop.
    emit window().list()->customContextMenuRequested(QPoint(5, 5));
    auto* menu = control<QMenu>("stopMenu");
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_A); // "Stop &all"
    QVERIFY(waitForRunEnd());
    QCOMPARE(window().windowTitle(), base);

    verifyStopped(2, m_out + "/long3 (partial).mpg");
    verifyStopped(3, m_out + "/long4 (partial).mpg");
    QCOMPARE(window().item(4).done, 0);
    QCOMPARE(window().list()->GetCellText(4, 5), QString("Ready"));
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(endMessage(), stoppedMessage(0, 5));
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::stopAllIsOnTheStopButtonForMouseKeyboardAndScreenReader()
{
    addFiles({m_stoppable, copyOf(m_short, "never.mp4")});
    setFilesAtOnce(1);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2; }, kRunTimeout));
    auto* stop = control<QToolButton>("1005");
    QCOMPARE(stop->popupMode(), QToolButton::MenuButtonPopup);
    // A screen reader is offered the button's menu as an action of its own.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(stop);
    QVERIFY(button && button->actionInterface());
    QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    auto* menu = control<QMenu>("stopMenu");
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    QCOMPARE(entries, (QStringList{"&Stop the files in progress", "Stop &all"}));

    // The keyboard: Down on the focused Stop button opens the menu; "a" chooses Stop all.
    stop->setFocus();
    QTimer::singleShot(0, [menu] {
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_A);
    });
    QTest::keyClick(stop, Qt::Key_Down);
    QVERIFY(waitForRunEnd());
    verifyStopped(0, m_out + "/long (partial).mpg");
    QCOMPARE(window().item(1).done, 0);
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(endMessage(), stoppedMessage(0, 2));
}

void TestConversionRun::failureStartsNoNewRowAndLetsTheOthersFinish()
{
    const QString broken = copyOf(m_short, "broken.mp4");
    addFiles({m_long, broken, copyOf(m_short, "never.mp4")});
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));
    f.close();
    setFilesAtOnce(2);
    start();
    // The broken row fails while the long one converts beside it; nothing is said yet.
    QVERIFY(QTest::qWaitFor([this] { return window().item(1).done == 1; }, kRunTimeout));
    QVERIFY(percent(0) < 100);
    QVERIFY(MessageBox::history().empty());
    QVERIFY(waitForRunEnd());

    // The long row was finished whole, and only then the failure shown.
    QCOMPARE(window().item(0).done, 1);
    const AvProbeResult whole = AvProbeFile(window().item(0).outPath);
    QVERIFY(whole.ok);
    QVERIFY2(whole.durationSeconds > 55.0, QByteArray::number(whole.durationSeconds));
    QCOMPARE(window().item(1).done, 1);
    QVERIFY(outputsNamed("broken").isEmpty());
    QCOMPARE(window().item(2).done, 0);
    QCOMPARE(percent(2), -1);
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QVERIFY(MessageBox::history().front().text.startsWith("Convert fail!"));
    QCOMPARE(CountShown("Encoding Finish!"), 0);
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestConversionRun::closingWindowDuringParallelRunEndsEveryEncoder()
{
    addFiles({m_long, copyOf(m_long, "long2.mp4"), copyOf(m_short, "never.mp4")});
    setFilesAtOnce(2);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2 && percent(1) >= 2; }, kRunTimeout));
    QCOMPARE(runningEncoders(), 2);
    m_dlg.reset();
    QCOMPARE(runningEncoders(), 0);
    QVERIFY(MessageBox::history().empty());
    QVERIFY(outputsNamed("never").isEmpty());
    QCOMPARE(m_desktop->inhibits, m_desktop->releases);
}

void TestConversionRun::aFullDiskFailsBothRowsInProgressWithoutASuccess()
{
    addFiles({m_long, copyOf(m_long, "long2.mp4"), copyOf(m_short, "never.mp4")});
    setFilesAtOnce(2);
    // A file-size limit, inherited by the encoders, makes both outputs' writes fail part way as a
    // full disk would.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 150000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    start();
    const bool ended = waitForRunEnd();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(ended);

    for (int row : {0, 1}) {
        QCOMPARE(window().item(row).done, 1);
        QVERIFY2(!QFileInfo::exists(QString::fromStdString(window().item(row).outPath)),
                 window().item(row).outPath.c_str());
    }
    QCOMPARE(QDir(m_out).entryList(QDir::Files), QStringList());
    QCOMPARE(window().item(2).done, 0);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QVERIFY(MessageBox::history().front().text.startsWith("Convert fail!"));
    QCOMPARE(CountShown("Encoding Finish!"), 0);
}

QTEST_MAIN(TestConversionRun)
#include "TestConversionRun.moc"
