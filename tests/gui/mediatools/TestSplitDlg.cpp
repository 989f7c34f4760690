// The split dialog with the real libmpv preview on real generated clips: the first frame is drawn,
// playing moves only the play position read-out, the marks take the play position, a thumb or a
// typed time seeks the preview, the pickers are the result, files the player cannot measure are cut
// by typing, and the main window's row gets the stretch, opens at it again, and a conversion keeps it.

#include "TestSupport.h"

#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "engine/AvProbe.h"
#include "mediatools/CRangeSlider.h"
#include "mediatools/CSplitDlg.h"
#include "mediatools/CTimePicker.h"
#include "mediatools/PreviewPlayer.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace {
constexpr int kWait = 30000; // generous: the machine may be busy with other builds
}

class TestSplitDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensPausedOnTheFirstFrame();
    void playingMovesOnlyThePositionReadout();
    void opensAtTheGivenStretch();
    void marksWhilePlayingGiveTheStretch();
    void typedTimesAreTheResultWithoutPlay();
    void fileThePlayerCannotMeasure_data();
    void fileThePlayerCannotMeasure();
    void audioOnlyFilePlaysWithoutPicture();
    void stopAfterMarkStartClearsMarksAndPlayStartsOver();
    void markEndNeedsMarkStartAndClearMarkResets();
    void skipButtonsOnlyWhilePlayingBeginAndEndAlways();
    void thumbsAndTypedTimesSeekThePreview();
    void lengthsShownOnOpening_data();
    void lengthsShownOnOpening();
    void escapeCancelsAndClosesThePreview();
    void secondOpenReleasesTheFirstPlayer();
    void splitCommandWritesTheRowAndTheConversionKeepsTheStretch();

private:
    std::unique_ptr<CSplitDlg> openDialog(const QString& path, int length)
    {
        auto dlg = std::make_unique<CSplitDlg>();
        dlg->lengthSeconds = length;
        dlg->sourcePath = path;
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get()))
            qWarning("split dialog not exposed");
        return dlg;
    }
    static void click(CSplitDlg& d, const char* id) { QTest::mouseClick(d.findChild<QWidget*>(id), Qt::LeftButton); }
    static CTimePicker* picker(CSplitDlg& d, const char* id) { return d.findChild<CTimePicker*>(id); }
    static double position()
    {
        double seconds = -1;
        return PreviewPlayer::Instance().GetPosition(seconds) ? seconds : -1;
    }
    static void type(CTimePicker* p, const QString& text)
    {
        p->setFocus();
        p->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(p, text);
    }
    // Distinct colours in the grabbed video area: a test picture has many, an empty area one or two.
    static int coloursIn(QWidget* area)
    {
        const QImage img = area->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                colours.insert(img.pixel(x, y) & 0xf0f0f0);
        return int(colours.size());
    }

    QTemporaryDir m_dir;
    QString m_video;  // 6 s picture and tone
    QString m_long;   // 40 s picture only
    QString m_sparse; // 40 s picture with a single key frame, at the start
    QString m_audio;  // 4 s tone
    QString m_text;
};

void TestSplitDlg::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CPreviewGraph::SetAudioOutput("null");
    m_video = m_dir.filePath("clip.mp4");
    m_long = m_dir.filePath("long.avi");
    m_audio = m_dir.filePath("tone.mp3");
    m_text = m_dir.filePath("notes.txt");
    QVERIFY(MakeClip(m_video, 6, 6));
    QVERIFY(MakeClip(m_long, 40, 0));
    m_sparse = m_dir.filePath("sparse.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40",
                            "-c:v", "mpeg4", "-g", "1000", m_sparse});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    QVERIFY(MakeClip(m_audio, 0, 4));
    QFile text(m_text);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a video\n");
    text.close();
    QDir(m_dir.path()).mkpath("data");
}

void TestSplitDlg::init()
{
    StartFresh(m_dir.filePath("data"));
}

void TestSplitDlg::cleanup()
{
    PreviewPlayer::Instance().Close();
}

void TestSplitDlg::opensPausedOnTheFirstFrame()
{
    auto dlg = openDialog(m_video, 6);
    QVERIFY(dlg->canPreview);
    QVERIFY(!dlg->playing);
    CPreviewGraph* graph = PreviewPlayer::Instance().graph();
    QVERIFY(graph);
    QTRY_VERIFY_WITH_TIMEOUT(graph->framesRendered() >= 1, kWait);
    // The video widget covers the area and shows the test picture's colour bars.
    QCOMPARE(graph->videoWidget()->size(), dlg->videoArea()->size());
    QTRY_VERIFY_WITH_TIMEOUT(coloursIn(dlg->videoArea()) > 8, kWait);
    double length = 0;
    QVERIFY(PreviewPlayer::Instance().GetLength(length));
    QVERIFY(qAbs(length - 6.0) < 0.5);
    // Paused: the position stays at the start.
    QTest::qWait(400);
    QVERIFY(position() >= 0 && position() < 0.1);
    QCOMPARE(picker(*dlg, "1025")->text(), QString("00:00:00"));
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:06"));
    QCOMPARE(dlg->startSeconds, 0.0);
    QCOMPARE(dlg->endSeconds, 6.0);
    QCOMPARE(dlg->positionText(), QString("00:00:00 / 00:00:06"));
}

void TestSplitDlg::playingMovesOnlyThePositionReadout()
{
    auto dlg = openDialog(m_video, 6);
    click(*dlg, "1033");
    QVERIFY(dlg->playing);
    QVERIFY(dlg->followerActive());
    QTRY_VERIFY_WITH_TIMEOUT(position() > 2.0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression("^00:00:0[2-6] / 00:00:06$").match(dlg->positionText()).hasMatch(),
                             kWait);
    // The marks are the user's: playing leaves the pickers, the thumbs and the stretch alone.
    auto* slider = dlg->findChild<CRangeSlider*>("1022");
    QCOMPARE(picker(*dlg, "1025")->text(), QString("00:00:00"));
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:06"));
    QCOMPARE(slider->leftValue(), 0.0);
    QCOMPARE(slider->rightValue(), 6.0);
    click(*dlg, "1");
    QCOMPARE(dlg->startSeconds, 0.0);
    QCOMPARE(dlg->endSeconds, 6.0);
}

void TestSplitDlg::opensAtTheGivenStretch()
{
    auto dlg = std::make_unique<CSplitDlg>();
    dlg->lengthSeconds = 40;
    dlg->sourcePath = m_sparse; // the frame at 20 s is not a key frame
    dlg->SetStretch(20, 30);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QCOMPARE(picker(*dlg, "1025")->text(), QString("00:00:20"));
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:30"));
    // The preview shows where the stretch begins.
    QTRY_VERIFY_WITH_TIMEOUT(position() > 19.9 && position() <= 20.2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dlg->positionText(), QString("00:00:20 / 00:00:40"), kWait);
    click(*dlg, "1");
    QCOMPARE(dlg->startSeconds, 20.0);
    QCOMPARE(dlg->endSeconds, 30.0);
}

void TestSplitDlg::marksWhilePlayingGiveTheStretch()
{
    auto dlg = openDialog(m_video, 6);
    click(*dlg, "1033");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 1.0, kWait);
    click(*dlg, "1039");
    QVERIFY(dlg->startMarked);
    const double start = dlg->startSeconds;
    QVERIFY(start >= 1.0);
    QCOMPARE(dlg->findChild<CRangeSlider*>("1022")->leftValue(), start);
    QCOMPARE(dlg->endSeconds, 6.0); // the end waits for its own mark
    QTRY_VERIFY_WITH_TIMEOUT(position() >= start + 1.0 && position() < 5.5, kWait);
    click(*dlg, "1040");
    QVERIFY(dlg->endMarked);
    QCOMPARE(dlg->startSeconds, start);
    const double end = dlg->endSeconds;
    QVERIFY2(end - start > 0.9 && end - start < 2.0, qPrintable(QString("%1 .. %2").arg(start).arg(end)));

    // OK takes the pickers, which show the marks in whole seconds, and closes the playing preview.
    const long long shownStart = picker(*dlg, "1025")->Seconds();
    const long long shownEnd = picker(*dlg, "1026")->Seconds();
    QCOMPARE(shownStart, static_cast<long long>(start));
    QCOMPARE(shownEnd, static_cast<long long>(end));
    click(*dlg, "1");
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->startSeconds, double(shownStart));
    QCOMPARE(dlg->endSeconds, double(shownEnd));
    QVERIFY(!PreviewPlayer::Instance().graph());
}

void TestSplitDlg::typedTimesAreTheResultWithoutPlay()
{
    auto dlg = openDialog(m_video, 6);
    type(picker(*dlg, "1025"), "00:00:05");
    type(picker(*dlg, "1026"), "00:00:02");
    // Stepping works on the section under the cursor (seconds at the end).
    QTest::keyClick(picker(*dlg, "1026"), Qt::Key_Up);
    click(*dlg, "1");
    // An end before the start is returned as typed.
    QCOMPARE(dlg->startSeconds, 5.0);
    QCOMPARE(dlg->endSeconds, 3.0);
}

void TestSplitDlg::fileThePlayerCannotMeasure_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a text file") << m_text;
    QTest::newRow("a missing file") << m_dir.filePath("gone.mp4");
    QTest::newRow("a folder") << m_dir.path();
}

void TestSplitDlg::fileThePlayerCannotMeasure()
{
    QFETCH(QString, path);
    auto dlg = openDialog(path, 10);
    QVERIFY(!dlg->canPreview);
    QVERIFY(PreviewPlayer::Instance().graph()); // a player stays in place
    double length = 0;
    QVERIFY(!PreviewPlayer::Instance().GetLength(length));
    click(*dlg, "1033");
    QVERIFY(!dlg->playing);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().caption, QString("Info"));
    QCOMPARE(
        MessageBox::history().back().text,
        QString("Window Media Player can not play this media file,please directly type start/end time to cut video"));
    type(picker(*dlg, "1025"), "00:00:04");
    type(picker(*dlg, "1026"), "00:00:07");
    click(*dlg, "1");
    QCOMPARE(dlg->startSeconds, 4.0);
    QCOMPARE(dlg->endSeconds, 7.0);
}

void TestSplitDlg::audioOnlyFilePlaysWithoutPicture()
{
    auto dlg = openDialog(m_audio, 4);
    QVERIFY(dlg->canPreview);
    click(*dlg, "1033");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 1.0, kWait);
    QCOMPARE(PreviewPlayer::Instance().graph()->framesRendered(), 0);
    click(*dlg, "1039");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 2.0 && position() < 4.0, kWait);
    click(*dlg, "1040");
    click(*dlg, "1");
    QVERIFY(dlg->endSeconds > dlg->startSeconds);
}

void TestSplitDlg::stopAfterMarkStartClearsMarksAndPlayStartsOver()
{
    auto dlg = openDialog(m_long, 40);
    click(*dlg, "1033");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 1.0, kWait);
    click(*dlg, "1039");
    const long long start = picker(*dlg, "1025")->Seconds();
    QVERIFY(start >= 1);
    click(*dlg, "1027");
    QVERIFY(!dlg->playing);
    QVERIFY(dlg->reopenNeeded);
    QVERIFY(!dlg->startMarked && !dlg->endMarked);
    QVERIFY(!dlg->followerActive());
    QVERIFY(!PreviewPlayer::Instance().graph());
    // Stop again does nothing.
    click(*dlg, "1027");
    QVERIFY(dlg->reopenNeeded);

    click(*dlg, "1033");
    QVERIFY(dlg->playing && !dlg->reopenNeeded);
    QVERIFY(PreviewPlayer::Instance().graph());
    QVERIFY(dlg->followerActive());
    // The file starts over; the times stay as marked, whatever the player does.
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 0 && position() < 1.0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 1.5, kWait);
    QCOMPARE(picker(*dlg, "1025")->Seconds(), start);
    QCOMPARE(picker(*dlg, "1026")->Seconds(), 40);

    // After Stop, a typed time brings the picture back there, paused; Play then goes on from it.
    click(*dlg, "1027");
    QVERIFY(!PreviewPlayer::Instance().graph());
    type(picker(*dlg, "1025"), "00:00:10");
    QVERIFY(PreviewPlayer::Instance().graph());
    QVERIFY(!dlg->playing && !dlg->reopenNeeded);
    QTRY_VERIFY_WITH_TIMEOUT(position() > 9.0 && position() <= 10.5, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(PreviewPlayer::Instance().graph()->framesRendered() >= 1, kWait);
    click(*dlg, "1033");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 11.0, kWait);
}

void TestSplitDlg::markEndNeedsMarkStartAndClearMarkResets()
{
    auto dlg = openDialog(m_long, 40);
    auto* slider = dlg->findChild<CRangeSlider*>("1022");
    // The typed end is where the preview goes.
    type(picker(*dlg, "1025"), "00:00:05");
    type(picker(*dlg, "1026"), "00:00:20");
    QTRY_VERIFY_WITH_TIMEOUT(position() > 19.0 && position() <= 20.5, kWait);
    click(*dlg, "1040");
    QVERIFY(!dlg->endMarked);
    QCOMPARE(picker(*dlg, "1025")->Seconds(), 5);
    QCOMPARE(picker(*dlg, "1026")->Seconds(), 20);

    // Each mark takes the play position, even while paused.
    click(*dlg, "1039");
    // (A key-frame seek may still settle a fraction of a second before the time asked for.)
    QVERIFY(dlg->startMarked);
    QVERIFY2(dlg->startSeconds > 19.0 && dlg->startSeconds <= 20.5, qPrintable(QString::number(dlg->startSeconds)));
    QCOMPARE(picker(*dlg, "1025")->Seconds(), static_cast<long long>(dlg->startSeconds));
    click(*dlg, "1040");
    QVERIFY(dlg->endMarked);
    QVERIFY2(dlg->endSeconds > 19.0 && dlg->endSeconds <= 20.5, qPrintable(QString::number(dlg->endSeconds)));
    QCOMPARE(picker(*dlg, "1026")->Seconds(), static_cast<long long>(dlg->endSeconds));

    // Clear Mark: back to the whole file, everywhere.
    click(*dlg, "1041");
    QVERIFY(!dlg->startMarked && !dlg->endMarked);
    QCOMPARE(dlg->startSeconds, 0.0);
    QCOMPARE(dlg->endSeconds, 40.0);
    QCOMPARE(picker(*dlg, "1025")->text(), QString("00:00:00"));
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:40"));
    QCOMPARE(slider->leftValue(), 0.0);
    QCOMPARE(slider->rightValue(), 40.0);
}

void TestSplitDlg::skipButtonsOnlyWhilePlayingBeginAndEndAlways()
{
    auto dlg = openDialog(m_long, 40);
    click(*dlg, "1037"); // Next while paused: nothing
    QTest::qWait(300);
    QVERIFY(position() < 1.0);
    click(*dlg, "1038"); // End seeks even while paused
    QTRY_VERIFY_WITH_TIMEOUT(position() > 35.0, kWait);
    click(*dlg, "1035"); // Begin
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 0 && position() < 1.0, kWait);

    click(*dlg, "1033");
    click(*dlg, "1037"); // Next: 15 s on
    QTRY_VERIFY_WITH_TIMEOUT(position() > 13.0 && position() < 25.0, kWait);
    click(*dlg, "1036"); // Previous: 15 s back
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 0 && position() < 8.0, kWait);
    // Before the start stays at the start.
    click(*dlg, "1036");
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 0 && position() < 5.0, kWait);
    QTest::qWait(300);
    QVERIFY(position() >= 0 && position() < 5.0);
}

void TestSplitDlg::thumbsAndTypedTimesSeekThePreview()
{
    // Every time set here lies far from the file's one key frame: the preview shows the very frame.
    auto dlg = openDialog(m_sparse, 40);
    auto* slider = dlg->findChild<CRangeSlider*>("1022");
    // Dragging the left thumb half way, paused: the start and the preview go there.
    const QPoint from = slider->leftThumbRect().center();
    const QPoint to = from + QPoint(slider->trackLength() / 2, 0);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
    const double start = slider->leftValue();
    QVERIFY2(start > 18.0 && start < 22.0, qPrintable(QString::number(start)));
    QCOMPARE(picker(*dlg, "1025")->Seconds(), static_cast<long long>(start));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(position() - start) < 0.2, kWait);

    // While playing, the end's thumb moved with Shift+Left takes the preview to the new end.
    click(*dlg, "1033");
    slider->setFocus();
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(slider, Qt::Key_Left, Qt::ShiftModifier);
    const double end = slider->rightValue();
    QVERIFY2(end < 40.0 && end > start, qPrintable(QString::number(end)));
    QCOMPARE(picker(*dlg, "1026")->Seconds(), static_cast<long long>(end));
    QTRY_VERIFY_WITH_TIMEOUT(position() >= end - 0.2 && position() < end + 1.5, kWait);

    // A typed time moves its thumb and the preview.
    type(picker(*dlg, "1025"), "00:00:08");
    QCOMPARE(slider->leftValue(), 8.0);
    QTRY_VERIFY_WITH_TIMEOUT(position() >= 7.9 && position() < 9.5, kWait);
    click(*dlg, "1");
    QCOMPARE(dlg->startSeconds, 8.0);
    QCOMPARE(dlg->endSeconds, double(static_cast<long long>(end)));
}

void TestSplitDlg::lengthsShownOnOpening_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("shown");
    QTest::newRow("an hour and a bit") << 3725 << "01:02:05";
    QTest::newRow("a whole day and an hour") << 90000 << "25:00:00";
    QTest::newRow("nothing") << 0 << "00:00:00";
}

void TestSplitDlg::lengthsShownOnOpening()
{
    QFETCH(int, length);
    QFETCH(QString, shown);
    auto dlg = openDialog(QString(), length);
    QVERIFY(!PreviewPlayer::Instance().graph());
    QCOMPARE(picker(*dlg, "1026")->text(), shown);
    QCOMPARE(dlg->rangeMax, double(length));
    click(*dlg, "1");
    QCOMPARE(dlg->endSeconds, double(length));
}

void TestSplitDlg::escapeCancelsAndClosesThePreview()
{
    auto dlg = openDialog(m_video, 6);
    click(*dlg, "1033");
    QVERIFY(PreviewPlayer::Instance().graph());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QVERIFY(!dlg->isVisible());
    QVERIFY(!dlg->followerActive());
    QVERIFY(!PreviewPlayer::Instance().graph());
}

void TestSplitDlg::secondOpenReleasesTheFirstPlayer()
{
    QWidget host;
    host.resize(160, 120);
    host.show();
    PreviewPlayer& player = PreviewPlayer::Instance();
    player.Open(m_video, &host, nullptr);
    QPointer<QWidget> firstVideo = player.graph()->videoWidget();
    QVERIFY(firstVideo);
    player.Open(m_long, &host, nullptr);
    QVERIFY(!firstVideo); // the first player's picture went with it
    double length = 0;
    QVERIFY(player.GetLength(length));
    QVERIFY(qAbs(length - 40.0) < 0.5);
    QCOMPARE(host.findChildren<QWidget*>().size(), 1);
    player.Close();
    QVERIFY(!player.GetLength(length));
    QVERIFY(!player.SetPosition(1.0));
}

void TestSplitDlg::splitCommandWritesTheRowAndTheConversionKeepsTheStretch()
{
    auto desktop = std::make_shared<DesktopLog>();
    SetSystemBackend(std::make_unique<RecordingBackend>(desktop));
    auto window = std::make_unique<CZemVideoConverterDlg>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    FileDialog::setNextFileNames({m_video, m_long});
    window->findChild<QAction*>("32771")->trigger();
    QCOMPARE(window->rowCount(), 2);

    // No selection: the command says so.
    window->list()->clearSelection();
    window->findChild<QAction*>("32774")->trigger();
    QCOMPARE(MessageBox::history().back().text, QString("There is not selected media file "));

    // Cancel changes nothing.
    const QString length = window->list()->GetCellText(0, 2);
    const int lengthSeconds = QTime::fromString(length, "HH:mm:ss").msecsSinceStartOfDay() / 1000;
    QVERIFY(lengthSeconds >= 6);
    window->list()->SelectRow(0);
    WhenModalOpens([](QDialog* d) { d->reject(); }, window.get());
    window->findChild<QAction*>("32774")->trigger();
    QCOMPARE(window->list()->GetCellText(0, 3), QString("00:00:00"));
    QCOMPARE(window->list()->GetCellText(0, 4), length);

    // Mark one second while the file plays.
    bool marked = false;
    WhenModalOpens(
        [&](QDialog* d) {
            auto* split = qobject_cast<CSplitDlg*>(d);
            QVERIFY(split);
            QCOMPARE(split->lengthSeconds, lengthSeconds);
            click(*split, "1033");
            QVERIFY(QTest::qWaitFor([&] { return position() >= 1.0; }, kWait));
            click(*split, "1039");
            const long long start = picker(*split, "1025")->Seconds();
            QVERIFY(QTest::qWaitFor([&] { return position() >= double(start + 1); }, kWait));
            click(*split, "1040");
            // Type the end so that the stretch is exactly one second, whatever the machine's pace.
            type(picker(*split, "1026"), CTimePicker::Format(start + 1));
            click(*split, "1");
            marked = true;
        },
        window.get());
    window->findChild<QAction*>("32774")->trigger();
    QVERIFY(marked);
    const QString startCell = window->list()->GetCellText(0, 3);
    const QString endCell = window->list()->GetCellText(0, 4);
    const int start = QTime::fromString(startCell, "HH:mm:ss").msecsSinceStartOfDay() / 1000;
    const int end = QTime::fromString(endCell, "HH:mm:ss").msecsSinceStartOfDay() / 1000;
    QVERIFY2(start >= 1 && end == start + 1, qPrintable(startCell + " " + endCell));
    QCOMPARE(window->item(0).startTime, std::string()); // the run copies the cells later

    // Split again: the dialog opens at the row's marks, and OK without a change keeps them.
    bool reopened = false;
    WhenModalOpens(
        [&](QDialog* d) {
            auto* split = qobject_cast<CSplitDlg*>(d);
            QCOMPARE(picker(*split, "1025")->text(), startCell);
            QCOMPARE(picker(*split, "1026")->text(), endCell);
            click(*split, "1");
            reopened = true;
        },
        window.get());
    window->findChild<QAction*>("32774")->trigger();
    QVERIFY(reopened);
    QCOMPARE(window->list()->GetCellText(0, 3), startCell);
    QCOMPARE(window->list()->GetCellText(0, 4), endCell);

    // Convert that row only.
    const QString out = m_dir.filePath("out");
    QDir(out).removeRecursively();
    FileDialog::setNextDirectory(out);
    QTest::mouseClick(window->findChild<QWidget*>("1008"), Qt::LeftButton);
    window->findChild<QCheckBox*>("1012")->setChecked(false);
    window->list()->SetCheckState(1, 0, 0);
    QTest::mouseClick(window->findChild<QWidget*>("1004"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !window->isRunning(); }, 240000));
    QCOMPARE(CountShown("Encoding Finish!"), 1);
    QCOMPARE(window->item(0).done, 1);
    const AvProbeResult result = AvProbeFile(window->item(0).outPath);
    QVERIFY2(result.ok, window->item(0).outPath.c_str());
    QVERIFY2(qAbs(result.durationSeconds - 1.0) < 0.3, qPrintable(QString::number(result.durationSeconds)));
    window.reset();
    SetSystemBackend(nullptr);
}

QTEST_MAIN(TestSplitDlg)
#include "TestSplitDlg.moc"
