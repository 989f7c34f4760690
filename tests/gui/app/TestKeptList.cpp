// The media list kept between sessions: rows come back in a new window as they were left, a list file
// that cannot be read is set aside with a message, and a run cut off (the window killed, or the power
// gone) leaves its row waiting and no half-written output under the output's name. The kill test runs
// the real window in a child process of this program (started with --child-run) and kills it with
// SIGKILL in the middle of a conversion by the real encoder.

#include "TestSupport.h"

#include "app/FileNames.h"
#include "controls/CCellListCtrl.h"
#include "engine/MediaListFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSpinBox>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRunTimeout = 240000;

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Running acm processes whose command line names `text` (a test's own folder).
int encodersNaming(const QString& text)
{
    int count = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            QFile cmdline(QString("/proc/%1/cmdline").arg(entry->d_name));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray args = cmdline.readAll();
            if (args.startsWith(QByteArray(ZEM_TEST_BIN_DIR) + "acm") && args.contains(text.toUtf8()))
                ++count;
        }
        ::closedir(proc);
    }
    return count;
}

std::string dataFolderOf(const QString& root)
{
    return root.toStdString() + "/data/";
}

// The window a user starts: the kept list restored, the destination `out`.
std::unique_ptr<CZemVideoConverterDlg> openKeepingWindow(const QString& out)
{
    auto dlg = ShowMainWindow();
    if (!dlg)
        return dlg;
    dlg->KeepMediaList();
    FileDialog::setNextDirectory(out);
    QTest::mouseClick(dlg->findChild<QWidget*>("1008"), Qt::LeftButton);
    return dlg;
}

// The child's side of the kill test: a window keeping its list in ROOT/data converts ROOT/clip.mp4
// (and waits with ROOT/second.mp4) into ROOT/out, until it is killed.
int childRun(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[2]);
    SetAppFolders(ZEM_TEST_BIN_DIR, dataFolderOf(root));
    LoadSettings();
    MessageBox::setAutoAnswer(true);
    RecordDesktop();
    auto dlg = openKeepingWindow(root + "/out");
    if (!dlg)
        return 3;
    AddFilesThroughDialog(dlg.get(), {root + "/clip.mp4", root + "/second.mp4"});
    // One after the other: the second row waits while the first converts.
    dlg->findChild<QSpinBox*>("filesAtOnce")->setValue(1);
    QTest::mouseClick(dlg->findChild<QWidget*>("1004"), Qt::LeftButton);
    return app.exec();
}

} // namespace

class TestKeptList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rowsComeBackInTheNextWindowAsTheyWereLeft();
    void removeAllEmptiesTheKeptList();
    void unreadableListIsSetAsideWithAMessage_data();
    void unreadableListIsSetAsideWithAMessage();
    void aRunCutOffByAPowerCutLeavesNoOutputUnderItsName();
    void windowKilledMidRunComesBackWithTheRowWaiting();

private:
    std::string listFile() const { return MediaListFilePath(dataFolderOf(m_dir.path())); }
    MediaListParse keptList() const { return ParseMediaList(readBytes(listFile())); }
    QString copyOf(const QString& clip, const QByteArray& name)
    {
        const QByteArray path = QFile::encodeName(m_dir.path()) + "/" + name;
        std::error_code ec;
        std::filesystem::copy_file(clip.toStdString(), path.toStdString(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return ec ? QString() : FileNameFromBytes(path);
    }
    QString statusText(CZemVideoConverterDlg& dlg, int row)
    {
        auto data = dlg.list()->GetCellData(row, 5);
        return data && data->showProgress ? FormatProgressText(data->progressFormat, data->percent)
                                          : dlg.list()->GetCellText(row, 5);
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_clip;
    std::shared_ptr<DesktopLog> m_desktop;
};

void TestKeptList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(QString(ZEM_TEST_BIN_DIR) + "acm"), "the encoder acm is not built");
    m_clip = m_dir.filePath("short.mp4");
    QVERIFY(MakeClip(m_clip, 2, 2));
    m_out = m_dir.filePath("out");
    m_desktop = RecordDesktop();
}

void TestKeptList::init()
{
    QDir(m_dir.filePath("data")).removeRecursively();
    QDir(m_out).removeRecursively();
    QVERIFY(QDir(m_dir.path()).mkpath("data"));
    QVERIFY(QDir(m_dir.path()).mkpath("out"));
    StartFresh(m_dir.filePath("data"));
}

void TestKeptList::cleanup()
{
    MessageBox::clearHistory();
}

void TestKeptList::cleanupTestCase()
{
    // QTemporaryDir would not find the names that are not UTF-8.
    std::error_code ec;
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ec);
}

void TestKeptList::rowsComeBackInTheNextWindowAsTheyWereLeft()
{
    // A name that is not UTF-8 and holds a line break, beside a plain one.
    const QString odd = copyOf(m_clip, "caf\xe9\nline two.mp4");
    const QString gone = copyOf(m_clip, "gone.mp4");
    // Replaced between the sessions: by a longer clip, and by something that is no video.
    const QString longer = copyOf(m_clip, "longer.mp4");
    const QString broken = copyOf(m_clip, "broken.mp4");
    QVERIFY(!odd.isEmpty() && !gone.isEmpty() && !longer.isEmpty() && !broken.isEmpty());
    {
        auto dlg = openKeepingWindow(m_out);
        QVERIFY(dlg);
        AddFilesThroughDialog(dlg.get(), {m_clip, odd, gone, longer, broken});
        QCOMPARE(dlg->rowCount(), 5);
        for (int row : {3, 4})
            dlg->list()->SetCheckState(row, 0, 0);
        dlg->list()->SetCellText(1, 3, "00:00:01");
        dlg->list()->SetCheckState(1, 0, 0);
        dlg->list()->SetCheckState(2, 0, 0);
        QTest::mouseClick(dlg->findChild<QWidget*>("1004"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dlg->isRunning(); }, kRunTimeout));
        QCOMPARE(dlg->item(0).done, 1);
        // Saved on every change: the file holds the run's result before the window goes.
        QTRY_COMPARE(keptList().rows.size(), std::size_t(5));
        QCOMPARE(keptList().rows[0].state, MediaListRow::State::Done);
    }
    QVERIFY(QFile::remove(gone));
    QVERIFY(QFile::remove(longer) && MakeClip(longer, 4, 4));
    QVERIFY(QFile::remove(broken));
    std::ofstream(broken.toStdString()) << "no longer a video";
    MessageBox::clearHistory();

    auto dlg = openKeepingWindow(m_out);
    QVERIFY(dlg);
    QCOMPARE(dlg->rowCount(), 5);
    QCOMPARE(dlg->list()->GetCellText(0, 1), " " + m_clip);
    QCOMPARE(dlg->list()->GetCellText(1, 1), " " + odd);
    QCOMPARE(QString::fromStdString(dlg->item(1).srcPath), QString::fromStdString(FileNameToBytes(odd).toStdString()));
    QCOMPARE(dlg->item(0).done, 1);
    QCOMPARE(statusText(*dlg, 0), QString("100%"));
    QCOMPARE(dlg->list()->GetCheckState(1, 0), 0);
    QCOMPARE(dlg->list()->GetCellText(1, 3), QString("00:00:01"));
    QCOMPARE(dlg->list()->GetCellText(1, 4), dlg->list()->GetCellText(1, 2));
    QCOMPARE(statusText(*dlg, 1), QString("Ready"));
    // The probe's description came back with the row: the restored row converts like an added one.
    QCOMPARE(dlg->item(1).source.width, 160);
    QCOMPARE(dlg->item(1).hasAudio, 1);
    // Gone since: shown, not dropped.
    QCOMPARE(statusText(*dlg, 2), QString("Missing"));
    QVERIFY(dlg->list()->GetCellToolTip(2, 5).contains(gone));
    // Changed since: read again, its marks over the whole file now cover the whole new one.
    QCOMPARE(dlg->list()->GetCellText(3, 2), QString("00:00:05"));
    QCOMPARE(dlg->list()->GetCellText(3, 4), QString("00:00:05"));
    QCOMPARE(int(dlg->item(3).source.audioDuration), 5);
    QCOMPARE(statusText(*dlg, 3), QString("Ready"));
    QCOMPARE(statusText(*dlg, 4), QString("Changed"));
    QVERIFY(dlg->list()->GetCellToolTip(4, 5).contains(broken));
    QVERIFY(MessageBox::history().empty());

    dlg->list()->SetCheckState(0, 0, 0);
    dlg->list()->SetCheckState(1, 0, 1);
    QTest::mouseClick(dlg->findChild<QWidget*>("1004"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dlg->isRunning(); }, kRunTimeout));
    QCOMPARE(dlg->item(1).done, 1);
    // Qt's listing would skip the output named in bytes that are not UTF-8.
    const auto outputs = std::distance(std::filesystem::directory_iterator(m_out.toStdString()), {});
    QCOMPARE(outputs, 2);
}

void TestKeptList::removeAllEmptiesTheKeptList()
{
    {
        auto dlg = openKeepingWindow(m_out);
        QVERIFY(dlg);
        AddFilesThroughDialog(dlg.get(), {m_clip, m_clip});
        QTRY_COMPARE(keptList().rows.size(), std::size_t(2));
        QTest::mouseClick(dlg->findChild<QWidget*>("1003"), Qt::LeftButton);
        QCOMPARE(dlg->rowCount(), 0);
        QTRY_COMPARE(keptList().rows.size(), std::size_t(0));
        QCOMPARE(keptList().result, MediaListParse::Result::Ok);
    }
    auto dlg = openKeepingWindow(m_out);
    QVERIFY(dlg);
    QCOMPARE(dlg->rowCount(), 0);
}

void TestKeptList::unreadableListIsSetAsideWithAMessage_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("why");
    MediaListRow row;
    row.item.srcPath = m_clip.toStdString();
    const std::string one = FormatMediaList({row});
    QTest::newRow("a list cut short in its only row") << QByteArray::fromStdString(one.substr(0, one.size() / 2))
                                                      << "it is cut short";
    QTest::newRow("a list with a changed byte")
        << QByteArray::fromStdString(one).replace("checked=1", "checked=0") << "it is damaged";
    QTest::newRow("a list of a newer version")
        << QByteArray("zem-media-list 7\nwhatever comes\n") << "it was written by a newer version";
    QTest::newRow("random bytes") << QByteArray("\x00\xff\x13garbage", 10) << "it is damaged";
}

void TestKeptList::unreadableListIsSetAsideWithAMessage()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, why);
    {
        std::ofstream(listFile(), std::ios::binary) << contents.toStdString();
    }
    auto dlg = openKeepingWindow(m_out);
    QVERIFY(dlg);
    QCOMPARE(dlg->rowCount(), 0);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().front();
    QCOMPARE(shown.caption, QString("Warning"));
    QVERIFY2(shown.text.startsWith("The list of files from the last session could not be read: " + why),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains("medialist.txt.unreadable"), qPrintable(shown.text));
    // Kept byte for byte, never deleted; and the list goes on being kept in a fresh file.
    QCOMPARE(QByteArray::fromStdString(readBytes(listFile() + ".unreadable")), contents);
    AddFilesThroughDialog(dlg.get(), {m_clip});
    QTRY_COMPARE(keptList().rows.size(), std::size_t(1));
}

void TestKeptList::aRunCutOffByAPowerCutLeavesNoOutputUnderItsName()
{
    // What a power cut leaves: the list says two rows were converting; one output is still the empty
    // placeholder, the other had been written into (a cut-short output renamed into place), and an
    // encoder's work file lies beside them.
    const std::string out = m_out.toStdString() + "/";
    auto converting = [&](const std::string& stem) {
        MediaListRow row;
        row.item.srcPath = m_clip.toStdString();
        row.item.hasVideo = 1;
        row.label = " " + row.item.srcPath;
        row.state = MediaListRow::State::Converting;
        row.stem = out + stem;
        row.output = out + stem + ".mpg";
        std::ofstream(row.output, std::ios::binary).flush();
        row.claimed = StampOf(row.output);
        return row;
    };
    MediaListRow placeholder = converting("first");
    MediaListRow written = converting("second");
    QVERIFY(QFile::remove(QString::fromStdString(written.output)));
    std::ofstream(written.output, std::ios::binary) << "cut short";
    MediaListRow user = converting("third");
    user.state = MediaListRow::State::Ready; // a file of the same name that no row claims stays
    // The encoder's work file, which no conversion holds any more.
    std::ofstream(out + ".acm-4242-AbCdEf-first.mpg.part", std::ios::binary) << "half a video";
    QVERIFY(SaveMediaListFile(listFile(), FormatMediaList({placeholder, written, user})) == 0);

    auto dlg = openKeepingWindow(m_out);
    QVERIFY(dlg);
    QCOMPARE(dlg->rowCount(), 3);
    QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), (QStringList{"second (partial).mpg", "third.mpg"}));
    QCOMPARE(readBytes(out + "second (partial).mpg"), std::string("cut short"));
    for (int row : {0, 1}) {
        QCOMPARE(dlg->item(row).done, 0);
        QCOMPARE(statusText(*dlg, row), QString("Interrupted"));
        QCOMPARE(dlg->list()->GetCheckState(row, 0), 1);
    }
    QCOMPARE(dlg->list()->GetCellToolTip(0, 5),
             QString("The program ended while this file was converting. Nothing was kept."));
    QCOMPARE(dlg->list()->GetCellToolTip(1, 5), "The program ended while this file was converting. Partial output: " +
                                                    m_out + "/second (partial).mpg");
    // Settled once: the list no longer records a conversion in progress.
    for (const MediaListRow& row : keptList().rows)
        QCOMPARE(row.state, MediaListRow::State::Ready);
}

void TestKeptList::windowKilledMidRunComesBackWithTheRowWaiting()
{
    const QString root = m_dir.filePath("killed");
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root + "/data") && QDir().mkpath(root + "/out"));
    // Long enough that the encoder is still at work when the kill comes.
    QVERIFY(MakeClip(root + "/clip.mp4", 60, 60));
    QVERIFY(QFile::copy(m_clip, root + "/second.mp4"));
    const std::string kept = MediaListFilePath(dataFolderOf(root));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
        const QByteArray dir = QFile::encodeName(root);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(self.constData(), self.constData(), "--child-run", dir.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The row is recorded as converting before its encoder starts; kill the window once the encoder runs.
    const bool converting = QTest::qWaitFor(
        [&] {
            const MediaListParse parse = ParseMediaList(readBytes(kept));
            return parse.result == MediaListParse::Result::Ok && !parse.rows.empty() &&
                   parse.rows[0].state == MediaListRow::State::Converting && encodersNaming(root) > 0;
        },
        60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(converting);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The encoder ends with the window that started it.
    QVERIFY(QTest::qWaitFor([&] { return encodersNaming(root) == 0; }, 30000));

    SetAppFolders(ZEM_TEST_BIN_DIR, dataFolderOf(root));
    auto dlg = openKeepingWindow(root + "/out");
    QVERIFY(dlg);
    QCOMPARE(dlg->rowCount(), 2);
    QCOMPARE(dlg->list()->GetCellText(0, 1), " " + root + "/clip.mp4");
    QCOMPARE(dlg->item(0).done, 0);
    QCOMPARE(dlg->list()->GetCheckState(0, 0), 1);
    QCOMPARE(statusText(*dlg, 0), QString("Interrupted"));
    QCOMPARE(statusText(*dlg, 1), QString("Ready"));
    QCOMPARE(dlg->item(1).done, 0);
    // No output under a finished file's name, and no work file of the killed encoder.
    const QStringList left = QDir(root + "/out").entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        QVERIFY2(name.contains("(partial)"), qPrintable(name));
    QVERIFY(MessageBox::history().empty());
    // And the restored row converts.
    QTest::mouseClick(dlg->findChild<QWidget*>("1004"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dlg->isRunning(); }, kRunTimeout));
    QCOMPARE(dlg->item(0).done, 1);
    QVERIFY(QFileInfo(root + "/out/clip.mpg").size() > 0);
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child-run") == 0)
        return childRun(argc, argv);
    QApplication app(argc, argv);
    TestKeptList test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestKeptList.moc"
