// The conversion run end to end: the real window converts real generated clips with the real encoder
// on its worker thread; the desktop is a recording backend, so finishing actions never power off or
// open a folder.

#include "TestClip.h"
#include "TestSupport.h"

#include "app/CPowerOffDlg.h"
#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "engine/AvProbe.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSpinBox>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <thread>

namespace {
constexpr int kRunTimeout = 240000;
}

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
    void percentageQueuedBeforeAStopNeverLandsAfterItsHundred();
    void closingWindowDuringRunStopsWorker();
    void rowsConvertSideBySideEachFromItsOwnSource_data();
    void rowsConvertSideBySideEachFromItsOwnSource();
    void stopEndsEveryFileInProgressThenTheRunGoesOn();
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
    // Fresh settings check both finishing boxes; most tests want the message, not a power-off.
    control<QCheckBox>("1012")->setChecked(false);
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
    QCOMPARE(m_desktop->releases, 1);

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
    for (int row : {0, 1}) {
        const QString expected = m_out + QString("/clip (%1).mpg").arg(row + 2);
        QCOMPARE(QString::fromStdString(window().item(row).outPath), expected);
        QCOMPARE(window().list()->GetCellToolTip(row, 5), expected);
        QVERIFY2(trace.contains(expected.toUtf8()), qPrintable(expected));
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
    addFiles({m_long, copyOf(m_short, "next.mp4")});
    setFilesAtOnce(1);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2; }, kRunTimeout));
    QVERIFY(percent(0) < 100);
    // Escape must not throw the running conversion away: the window only minimises.
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    QVERIFY(window().isVisible());
    QVERIFY(window().isRunning());
    window().showNormal();
    QTest::mouseClick(control<QWidget>("1005"), Qt::LeftButton);
    QVERIFY(waitForRunEnd());

    // The stopped file is judged by its output: playable, shorter than its source, and done.
    QCOMPARE(window().item(0).done, 1);
    QCOMPARE(percent(0), 100);
    const AvProbeResult stopped = AvProbeFile(window().item(0).outPath);
    QVERIFY(stopped.ok);
    QVERIFY2(stopped.durationSeconds < 50.0, QByteArray::number(stopped.durationSeconds));
    // The run went on with the next row.
    QCOMPARE(window().item(1).done, 1);
    QVERIFY(QFileInfo(m_out + "/next.mpg").size() > 0);
    QCOMPARE(CountShown("Encoding Finish!"), 1);
}

void TestConversionRun::percentageQueuedBeforeAStopNeverLandsAfterItsHundred()
{
    addFiles({copyOf(m_short, "row.mp4")});
    window().list()->ShowProgress(0, 5, true);
    // The worker reports a percentage; before the GUI thread has drawn it, a Stop reports the 100.
    CZemVideoConverterDlg::RunSlot* slot = window().runSlot(0);
    slot->row = 0;
    std::thread worker([slot] { CZemVideoConverterDlg::OnEncoderProgress(37, slot); });
    worker.join();
    CZemVideoConverterDlg::OnEncoderProgress(100, slot);
    slot->row = -1;
    QTRY_COMPARE(percent(0), 100);
    QTest::qWait(50);
    QCOMPARE(percent(0), 100);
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

namespace {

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

void TestConversionRun::stopEndsEveryFileInProgressThenTheRunGoesOn()
{
    addFiles({m_long, copyOf(m_long, "long2.mp4"), copyOf(m_short, "after.mp4")});
    setFilesAtOnce(2);
    start();
    QVERIFY(QTest::qWaitFor([this] { return percent(0) >= 2 && percent(1) >= 2; }, kRunTimeout));
    QVERIFY(percent(0) < 100 && percent(1) < 100);
    QCOMPARE(percent(2), -1);
    QTest::mouseClick(control<QWidget>("1005"), Qt::LeftButton);
    QVERIFY(waitForRunEnd());

    // Both files in progress stopped with a playable part; the third was converted after them.
    for (int row : {0, 1}) {
        QCOMPARE(window().item(row).done, 1);
        QCOMPARE(percent(row), 100);
        const AvProbeResult stopped = AvProbeFile(window().item(row).outPath);
        QVERIFY(stopped.ok);
        QVERIFY2(stopped.durationSeconds < 50.0, QByteArray::number(stopped.durationSeconds));
    }
    QCOMPARE(window().item(2).done, 1);
    QVERIFY(AvProbeFile((m_out + "/after.mpg").toStdString()).ok);
    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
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
