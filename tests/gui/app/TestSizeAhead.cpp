// The outputs' sizes before Start: each row's estimate, the total and the free room under the list,
// the question at Start when they do not fit (on a small file system of the test's own), and the
// sample that measures a profile coding to a quality, with the real encoder.

#include "TestSupport.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/Skin.h"
#include "controls/CCellListCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <sys/mount.h>

class TestSizeAhead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsAndTotalShowTheSizeAhead();
    void startAsksWhenTheOutputsDoNotFit();
    void aQualityProfileIsMeasuredOnASample();
    void fitToSizeFromTheEditorSetsEachRowsRate();

private:
    CZemVideoConverterDlg& window() { return *m_dlg; }
    template <typename T> T* control(const char* id) { return m_dlg->findChild<T*>(id); }
    QString total() { return control<QLabel>("SizeAhead")->text(); }
    void chooseFormat(int index)
    {
        auto* combo = control<QComboBox>("1018");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QTemporaryDir m_dir;
    QString m_clip; // 4 s picture and tone
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestSizeAhead::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_clip = m_dir.filePath("clip.mp4");
    QVERIFY(MakeClip(m_clip, 4, 4));
    QDir(m_dir.path()).mkpath("data");
}

void TestSizeAhead::init()
{
    StartFresh(m_dir.filePath("data"));
    m_desktop = RecordDesktop();
    m_dlg = std::make_unique<CZemVideoConverterDlg>();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    control<QCheckBox>("1011")->setChecked(false);
}

void TestSizeAhead::cleanup()
{
    m_dlg.reset();
    SetSystemBackend(nullptr);
    SkinRelease();
}

void TestSizeAhead::rowsAndTotalShowTheSizeAhead()
{
    const QRegularExpression form(QString::fromUtf8("^Estimated output: (.+) \u2014 free at destination: (.+)$"));
    // Nothing to convert yet: only the free room, no estimate.
    const QRegularExpression freeOnly("^Free at destination: [0-9.]+ (KB|MB|GB|TB)$");
    QTRY_VERIFY2(freeOnly.match(total()).hasMatch(), qPrintable(total()));

    AddFilesThroughDialog(m_dlg.get(), {m_clip, m_clip});
    // PAL DVD: 6000 + 448 kbit/s for 4 s is 3.2 MB a file, and a little for the container.
    CCellListCtrl* list = window().list();
    QTRY_COMPARE(list->GetCellToolTip(0, CZemVideoConverterDlg::ColDuration), QString("Estimated output: 3.3 MB"));
    QTRY_COMPARE(form.match(total()).captured(1), QString("6.6 MB"));

    // A stretch of one second, and an unchecked row, count as such.
    list->SetCellText(1, CZemVideoConverterDlg::ColStart, "00:00:01");
    list->SetCellText(1, CZemVideoConverterDlg::ColEnd, "00:00:02");
    QTRY_COMPARE(list->GetCellToolTip(1, CZemVideoConverterDlg::ColEnd), QString("Estimated output: 826 KB"));
    QTRY_COMPARE(form.match(total()).captured(1), QString("4.1 MB"));
    list->SetCheckState(0, 0, 0);
    emit list->checkBoxClicked(0, 0);
    QTRY_COMPARE(form.match(total()).captured(1), QString("826 KB"));
    // A stretch of 0 s has no estimate.
    list->SetCellText(1, CZemVideoConverterDlg::ColEnd, "00:00:01");
    QTRY_COMPARE(form.match(total()).captured(1), QString("unknown"));
    QVERIFY(form.match(total()).captured(2).contains(QRegularExpression("^[0-9.]+ (KB|MB|GB|TB)$")));
    QTRY_COMPARE(list->GetCellToolTip(1, CZemVideoConverterDlg::ColStatus),
                 QString::fromUtf8("Estimated output: \u2014 (length unknown)"));
    // Rows left out (unchecked, like finished ones) leave nothing to estimate.
    list->SetCheckState(1, 0, 0);
    emit list->checkBoxClicked(1, 0);
    QTRY_VERIFY2(freeOnly.match(total()).hasMatch(), qPrintable(total()));
}

void TestSizeAhead::startAsksWhenTheOutputsDoNotFit()
{
    // A file system of 2 MB of the test's own; only where the test may mount one.
    const QString small = m_dir.filePath("small");
    QDir().mkpath(small);
    if (::mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") != 0)
        QSKIP("no permission to mount a small file system here");
    struct Unmount
    {
        QString path;
        ~Unmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{small};

    FileDialog::setNextDirectory(small);
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    AddFilesThroughDialog(m_dlg.get(), {m_clip});
    QTRY_VERIFY(total().startsWith("Estimated output: 3.3 MB"));
    QVERIFY2(total().endsWith("free at destination: 2.1 MB"), qPrintable(total()));

    // Cancel: nothing starts.
    MessageBox::clearHistory();
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QVERIFY(!window().isRunning());
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().front().text,
             QString("The converted file needs about 3.3 MB, but only 2.1 MB is free at the destination.\n"
                     "Start anyway?"));
    QCOMPARE(window().item(0).done, 0);

    // Continue: the run goes ahead (and fails when the room runs out, as it would have).
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QVERIFY(window().isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !window().isRunning(); }, 120000));
    QCOMPARE(window().item(0).done, 1);
}

void TestSizeAhead::aQualityProfileIsMeasuredOnASample()
{
    chooseFormat(7); // To WII: Motion JPEG, whose size follows the picture, not a bit rate
    const QString copy = m_dir.filePath("copy.mp4");
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_clip, copy));
    AddFilesThroughDialog(m_dlg.get(), {m_clip, copy});
    CCellListCtrl* list = window().list();
    // The last row added is selected: it is measured, the other waits for its turn.
    QTRY_COMPARE(list->GetCellToolTip(0, CZemVideoConverterDlg::ColDuration),
                 QString("Estimated output: select the row to measure a sample"));
    const QRegularExpression about("^Estimated output: about ([0-9.]+) (KB|MB)$");
    QTRY_VERIFY_WITH_TIMEOUT(about.match(list->GetCellToolTip(1, CZemVideoConverterDlg::ColDuration)).hasMatch(),
                             60000);
    QVERIFY2(total().startsWith("Estimated output: at least "), qPrintable(total()));

    // Selecting the first row measures it too; the same picture comes out the same size.
    list->clearSelection();
    list->SelectRow(0);
    QTRY_COMPARE(list->GetCellToolTip(0, CZemVideoConverterDlg::ColDuration),
                 list->GetCellToolTip(1, CZemVideoConverterDlg::ColDuration));
    QTRY_VERIFY2(total().startsWith("Estimated output: about "), qPrintable(total()));
    // Nothing of the sample is left in the destination.
    QCOMPARE(QDir(QString::fromStdString(window().destPath())).entryList({"*.mov"}, QDir::Files), QStringList());
}

void TestSizeAhead::fitToSizeFromTheEditorSetsEachRowsRate()
{
    const QString minute = m_dir.filePath("minute.mp4");
    if (!QFileInfo::exists(minute))
        QVERIFY(MakeClip(minute, 60, 60));
    // A busy picture, as filmed scenes are: a plain test picture cannot use the bits a size gives it.
    const QString busy = m_dir.filePath("busy.avi");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc2=size=320x240:rate=25:duration=4,noise=alls=20:allf=t",
                            "-f",
                            "lavfi",
                            "-i",
                            "anoisesrc=d=4:c=pink:r=44100",
                            "-ac",
                            "2",
                            "-c:v",
                            "mpeg4",
                            "-q:v",
                            "2",
                            "-c:a",
                            "pcm_s16le",
                            busy});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    AddFilesThroughDialog(m_dlg.get(), {busy, minute});
    // The editor, as the user fills it in: 2 MB for each file.
    QTimer::singleShot(0, [] {
        QWidget* editor = QApplication::activeModalWidget();
        QVERIFY(editor);
        auto* fit = editor->findChild<QLineEdit*>("fitSize");
        QVERIFY(fit);
        QTest::keyClicks(fit, "2");
        QTest::mouseClick(editor->findChild<QPushButton*>("1022"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QWidget>("1007"), Qt::LeftButton);
    QCOMPARE(window().runProfile().fitMegabytes, 2);

    CCellListCtrl* list = window().list();
    QTRY_VERIFY2(list->GetCellToolTip(0, CZemVideoConverterDlg::ColDuration)
                     .contains(QRegularExpression("^Estimated output: 2\\.0 MB \\(fitted: [0-9]+ kbit/s video, two "
                                                  "passes\\)$")),
                 qPrintable(list->GetCellToolTip(0, CZemVideoConverterDlg::ColDuration)));
    // A minute of PAL DVD sound (448 kbit/s) alone is over 3 MB: that row cannot fit, and Start says so.
    QTRY_VERIFY2(
        list->GetCellToolTip(1, CZemVideoConverterDlg::ColDuration).startsWith("Fit to size: 2 MB is too small"),
        qPrintable(list->GetCellToolTip(1, CZemVideoConverterDlg::ColDuration)));
    MessageBox::clearHistory();
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QVERIFY(!window().isRunning());
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QVERIFY2(MessageBox::history().front().text.contains("minute.mp4:\n2 MB is too small: the sound alone takes about"),
             qPrintable(MessageBox::history().front().text));

    // Without that row the run goes, and the file comes out near 2 MB.
    list->SetCheckState(1, 0, 0);
    MessageBox::clearHistory();
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QVERIFY(window().isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !window().isRunning(); }, 120000));
    const QFileInfo written(QString::fromStdString(window().item(0).outPath));
    QVERIFY2(written.exists(), qPrintable(written.filePath()));
    QVERIFY2(qAbs(written.size() - 2000000) < 2000000 * 0.03, qPrintable(QString::number(written.size())));
    // The finished row no longer counts, and the other is unchecked: nothing is left to estimate.
    QTRY_VERIFY2(total().startsWith("Free at destination: "), qPrintable(total()));
}

QTEST_MAIN(TestSizeAhead)
#include "TestSizeAhead.moc"
