// The split dialog's preview on files that are not what their names say: edit lists, playlists and
// lists of other files named like media, and an edit-list header in front of real MPEG-TS data. Each
// opens within a time bound and a memory bound, reads the file as the media probe does, and never
// plays a file or address named inside it. A preview that cannot open in time says so.

#include "HostileFiles.h"
#include "TestSupport.h"

#include "mediatools/CPreviewGraph.h"
#include "mediatools/CSplitDlg.h"
#include "mediatools/PreviewPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

long long residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// The highest resident size of this process while it lives, sampled every 10 ms.
class PeakMemory
{
public:
    PeakMemory() : m_peak(residentBytes())
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_peak = std::max(m_peak.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~PeakMemory()
    {
        m_stop = true;
        m_thread.join();
    }
    long long peak() const { return m_peak; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_peak;
    std::thread m_thread;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestPreviewHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void opensWithinBoundsAndFollowsNothing_data();
    void opensWithinBoundsAndFollowsNothing();
    void previewThatDoesNotOpenInTimeSaysSo();
    void theUsersPlayerConfigurationIsNotRead();

private:
    QTemporaryDir m_dir;
    QString m_clip; // a real, playable clip that the hostile files name
};

void TestPreviewHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CPreviewGraph::SetAudioOutput("null");
    SetAppFolders(ZEM_TEST_BIN_DIR, m_dir.path().toStdString() + "/");
    m_clip = m_dir.filePath("clip.mp4");
    QVERIFY(MakeClip(m_clip, 6, 0));
    const QString ts = m_dir.filePath("clip.ts");
    QVERIFY(MakeClip(ts, 3, 0));
    QFile tsFile(ts);
    QVERIFY(tsFile.open(QIODevice::ReadOnly));
    const QByteArray tsData = tsFile.readAll();
    QVERIFY(tsData.size() > 10000);

    const QByteArray clip = m_clip.toUtf8();
    QVERIFY(writeFile(m_dir.filePath("edl-ts.mp4"), "# mpv EDL v0\n" + tsData));
    QVERIFY(writeFile(m_dir.filePath("edl.mp4"), "# mpv EDL v0\n" + clip + ",0,2\n"));
    QVERIFY(writeFile(m_dir.filePath("edl-address.mp4"), "# mpv EDL v0\nhttp://127.0.0.1:9/clip.ts\n"));
    QVERIFY(writeFile(m_dir.filePath("playlist.mp4"), "#EXTM3U\n#EXTINF:6,clip\n" + clip + "\n"));
    QVERIFY(writeFile(m_dir.filePath("concat.mp4"), "ffconcat version 1.0\nfile '" + clip + "'\n"));
    WriteHostileFiles(m_dir.path().toStdString() + "/");

    // Load the player's libraries once, so that they do not count against the first row's memory.
    QWidget host;
    host.resize(160, 120);
    PreviewPlayer::Instance().Open(m_clip, &host, nullptr);
    PreviewPlayer::Instance().Close();
}

void TestPreviewHostile::cleanup()
{
    PreviewPlayer::Instance().Close();
    CPreviewGraph::SetOpenTimeout(0);
}

void TestPreviewHostile::opensWithinBoundsAndFollowsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("length"); // 0: must not open at all
    QTest::newRow("edit-list header, then MPEG-TS") << "edl-ts.mp4" << 3.0;
    QTest::newRow("edit list naming a clip") << "edl.mp4" << 0.0;
    QTest::newRow("edit list naming an address") << "edl-address.mp4" << 0.0;
    QTest::newRow("playlist naming a clip") << "playlist.mp4" << 0.0;
    QTest::newRow("list of files naming a clip") << "concat.mp4" << 0.0;
    for (const HostileFile& f : HostileFiles())
        QTest::newRow(f.name) << QString(f.name) << 0.0;
}

void TestPreviewHostile::opensWithinBoundsAndFollowsNothing()
{
    QFETCH(QString, name);
    QFETCH(double, length);
    QWidget host;
    host.resize(160, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const long long before = residentBytes();
    PreviewPlayer& player = PreviewPlayer::Instance();
    double opened = -1;
    qint64 took = 0;
    long long grew = 0;
    {
        PeakMemory memory;
        QElapsedTimer clock;
        clock.start();
        player.Open(m_dir.filePath(name), &host, nullptr);
        took = clock.elapsed();
        if (!player.GetLength(opened))
            opened = -1;
        // Whatever the player still does in the background gets time to show in memory.
        QTest::qWait(1500);
        grew = memory.peak() - before;
    }
    QVERIFY2(took < CPreviewGraph::kOpenTimeoutMs + 2000, qPrintable(QString("%1 ms").arg(took)));
    QVERIFY2(grew < 150 * kMiB, qPrintable(QString("%1 MiB").arg(grew / kMiB)));
    if (length > 0) {
        QVERIFY2(qAbs(opened - length) < 0.6, qPrintable(QString::number(opened)));
    } else {
        // Not opened, and in particular not the clip it names (6 s).
        QCOMPARE(opened, -1.0);
        QCOMPARE(player.graph()->framesRendered(), 0);
        QVERIFY(!player.OpenTimedOut());
    }
}

void TestPreviewHostile::previewThatDoesNotOpenInTimeSaysSo()
{
    MessageBox::setAutoAnswer(true);
    MessageBox::clearHistory();
    CPreviewGraph::SetOpenTimeout(1); // no file opens within a millisecond
    CSplitDlg dlg;
    dlg.lengthSeconds = 6;
    dlg.sourcePath = m_clip;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(!dlg.canPreview);
    QVERIFY(PreviewPlayer::Instance().OpenTimedOut());
    const QString expected =
        "The preview did not open this file within 1 seconds,please directly type start/end time to cut video";
    auto* note = dlg.findChild<QLabel*>("previewNote");
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), expected);
    QTest::mouseClick(dlg.findChild<QWidget*>("1033"), Qt::LeftButton);
    QVERIFY(!dlg.playing);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().text, expected);

    // With its usual bound the same file opens, and nothing is said.
    CPreviewGraph::SetOpenTimeout(0);
    CSplitDlg again;
    again.lengthSeconds = 6;
    again.sourcePath = m_clip;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(again.canPreview);
    QVERIFY(!again.findChild<QLabel*>("previewNote")->isVisible());
}

void TestPreviewHostile::theUsersPlayerConfigurationIsNotRead()
{
    // A configuration that would start every file 4 s in and playing, where the player looks for it.
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("mpv"));
    QVERIFY(writeFile(home.filePath("mpv/mpv.conf"), "start=4\npause=no\n"));
    const QByteArray oldHome = qgetenv("MPV_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("MPV_HOME", home.filePath("mpv").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QWidget host;
    host.resize(160, 120);
    PreviewPlayer::Instance().Open(m_clip, &host, nullptr);
    qputenv("MPV_HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    double length = 0;
    QVERIFY(PreviewPlayer::Instance().GetLength(length));
    QTest::qWait(500);
    double position = -1;
    QVERIFY(PreviewPlayer::Instance().GetPosition(position));
    QVERIFY2(position < 0.1, qPrintable(QString::number(position)));
}

QTEST_MAIN(TestPreviewHostile)
#include "TestPreviewHostile.moc"
