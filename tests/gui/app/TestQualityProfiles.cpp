// The quality-based profiles as a user meets them: the formats and their descriptions in the
// combos, the editor's quality and speed, "Save as…" and the saved profile after the window is
// started again, a run with such a profile, and the Split dialog's note for a stream copy.

#include "TestSupport.h"

#include "engine/AvProbe.h"
#include "mediatools/CSplitDlg.h"
#include "profiles/ProfileFile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Chooses `text` the way a user does: open the pop-up, move to the entry, press Enter.
void choose(QComboBox* box, const QString& text)
{
    // findText gives -1 for a text the combo does not list, so a wrong or renamed entry fails here
    // with the text itself as the message. A failing QVERIFY returns from this helper only, but
    // the test is already marked failed.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // Waiting until the view is visible matters: keys sent before the pop-up shows would go to a
    // hidden view and be lost.
    box->showPopup();
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    // Only the view's current index moves here. The Return key commits it the way a user's pick
    // does, so the combo reacts as to a real choice, which a plain setCurrentIndex call would not
    // do.
    view->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    // Waiting for the pop-up to close lets the next choose() start from a closed combo.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(box->currentText(), text);
}

// Looks a child up by object name. A missing control ends the whole test run through qFatal
// instead of returning null, so every caller may dereference the result at once.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

} // namespace

// Each slot starts its own windows through start(); m_data outlives them all, so a second start in
// the same slot reads what the first one wrote.
class TestQualityProfiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    // Built with the object, so every window of every slot talks to a RecordingBackend from the
    // start.
    std::shared_ptr<DesktopLog> m_desktop = RecordDesktop();

    // A start of the program: its profile files read, then its settings, then the window.
    std::unique_ptr<CZemVideoConverterDlg> start()
    {
        // The data folder is given with a trailing "/" appended. The program folder is the build's
        // own, where the profile files and encoder are read from.
        SetAppFolders(ZEM_TEST_BIN_DIR, m_data.path().toStdString() + "/");
        // Only the first problem is shown, and only as a warning; a bad profile file does not fail
        // the test by itself.
        const std::vector<std::string> problems = LoadProgramProfileFiles();
        if (!problems.empty())
            qWarning("%s", problems.front().c_str());
        LoadSettings();
        // Every message box is answered without showing, and the history is emptied, so CountShown
        // sees only what this start shows.
        MessageBox::setAutoAnswer(true);
        MessageBox::clearHistory();
        // Null when the window never became exposed; each caller checks it with QVERIFY.
        return ShowMainWindow();
    }

private slots:
    // Runs once after the last slot, leaving the list of quality formats empty.
    void cleanupTestCase() { SetQualityFormats({}); }

    void editedProfileSavedUnderANewNameIsThereAfterARestart()
    {
        auto window = start();
        QVERIFY(window);
        // The formats are in the combo named "1018" and the profiles of the chosen format in
        // "1019".
        auto* formats = child<QComboBox>(window.get(), "1018");
        auto* profiles = child<QComboBox>(window.get(), "1019");
        QCOMPARE(formats->count(), 15);
        choose(formats, "To MP4 (H.264/H.265)");
        QCOMPARE(profiles->count(), 8);
        choose(profiles, "H.264 720p");
        // The check holds only while this profile is entry 3 of format 11 in OutputFormats(); item
        // 3 of the profile combo is compared against the same row.
        const OutputProfile& row = OutputFormats()[11].rows[3];
        QCOMPARE(profiles->toolTip(), QString::fromStdString(row.description));
        QCOMPARE(profiles->itemData(3, Qt::ToolTipRole).toString(), QString::fromStdString(row.description));

        // The editor: quality and speed instead of the device fields; CRF 26, then Save as….
        bool sawQuality = false, sawDeviceFields = true;
        // The callback is armed before the click on "1007" because that click opens the editor
        // modally and does not return until the editor closes; the polling timer fires inside the
        // editor's own event loop.
        WhenModalOpens([&](QDialog* editor) {
            sawQuality = child<QWidget>(editor, "qualityGroup")->isVisible();
            sawDeviceFields = child<QComboBox>(editor, "1011")->isVisible();
            auto* crf = child<QSpinBox>(editor, "crf");
            crf->setFocus();
            // Selecting all first makes the typed "26" replace the old value instead of being
            // added to it.
            crf->selectAll();
            QTest::keyClicks(crf, "26");
            // The editor itself is excluded: it is the active modal widget until the name dialog
            // opens, and would otherwise be answered again at once.
            WhenModalOpens(
                [editor](QDialog* ask) {
                    auto* input = qobject_cast<QInputDialog*>(ask);
                    QVERIFY(input);
                    // The suggested name is the profile's own with " (mine)" after it.
                    QCOMPARE(input->textValue(), QString("H.264 720p (mine)"));
                    auto* edit = ask->findChild<QLineEdit*>();
                    edit->selectAll();
                    QTest::keyClicks(edit, "H.264 720p smaller");
                    QTest::keyClick(edit, Qt::Key_Return);
                    // The 50 ms delay lets the name dialog finish before "1022" closes the editor.
                    // The timer is parented to the editor, so it cannot fire on a destroyed
                    // editor.
                    QTimer::singleShot(50, editor, [editor] { child<QPushButton>(editor, "1022")->click(); });
                },
                editor);
            child<QPushButton>(editor, "saveAs")->click();
        });
        child<QAbstractButton>(window.get(), "1007")->click();
        QVERIFY(sawQuality);
        QVERIFY(!sawDeviceFields);
        // The run profile already carries the edit and the new name in this start, while the combo
        // still shows the old entry.
        QCOMPARE(window->runProfile().modern.crf, 26);
        QCOMPARE(window->runProfile().name, std::string("H.264 720p smaller"));
        QCOMPARE(profiles->currentText(), QString("H.264 720p")); // listed from the next start on
        QVERIFY(CountShown("\"H.264 720p smaller\" is saved. It is listed under \"To MP4 (H.264/H.265)\" from the "
                           "next start on.") == 1);
        // The first window is destroyed before the second start, so the saved profile can only
        // come back through the files on disk.
        window.reset();

        window = start();
        QVERIFY(window);
        formats = child<QComboBox>(window.get(), "1018");
        profiles = child<QComboBox>(window.get(), "1019");
        choose(formats, "To MP4 (H.264/H.265)");
        // One more than the 8 of the first start: the saved profile now appears under the same
        // format.
        QCOMPARE(profiles->count(), 9);
        choose(profiles, "H.264 720p smaller");
        QCOMPARE(profiles->toolTip(),
                 QString("Your version of \"H.264 720p\": quality 26, speed fast, sound 160 kbit/s"));
        // The whole set of settings the run would use is compared, the CRF of 26 among them.
        QCOMPARE(window->runProfile().modern, (ModernSettings{"mp4", "libx264", 26, "fast", 1280, 720, 8, "aac", 160}));
    }

    void aRunConvertsWithTheProfileAndRefusesASourceWithoutPicture()
    {
        // The clip has 2 s of picture and 2 s of tone; the WAV file has the tone alone, since a
        // video length of 0 gives no picture.
        const QString clip = m_data.filePath("take.mp4"), tone = m_data.filePath("tone.wav");
        QVERIFY(MakeClip(clip, 2, 2));
        QVERIFY(MakeClip(tone, 0, 2));
        QDir(m_data.path()).mkdir("out");
        const QString out = m_data.filePath("out");
        auto window = start();
        QVERIFY(window);
        // The click on "1008" takes the directory set here as its next folder dialog's answer,
        // making "out" the destination.
        FileDialog::setNextDirectory(out);
        QTest::mouseClick(child<QWidget>(window.get(), "1008"), Qt::LeftButton);
        choose(child<QComboBox>(window.get(), "1018"), "Keep the streams (no re-encoding)");
        choose(child<QComboBox>(window.get(), "1019"), "To MKV");
        AddFilesThroughDialog(window.get(), {clip});
        QTest::mouseClick(child<QWidget>(window.get(), "1004"), Qt::LeftButton);
        // A run ends when isRunning turns false; up to 120 s are allowed for it.
        QVERIFY(QTest::qWaitFor([&] { return !window->isRunning(); }, 120000));
        QCOMPARE(CountShown("Encoding Finish!"), 1);
        // The output keeps the source's base name, with the MKV profile's extension, in the chosen
        // folder.
        QCOMPARE(window->item(0).outPath, (out + "/take.mkv").toStdString());
        const AvProbeResult copied = AvProbeFile(window->item(0).outPath);
        QVERIFY2(copied.ok, copied.error.c_str());
        // MakeClip encodes its picture as mpeg4, so finding mpeg4 here shows the stream was copied
        // as it was.
        QCOMPARE(copied.videoCodec, std::string("mpeg4")); // the source's own, not re-encoded
        QVERIFY(copied.hasAudio);

        // A picture profile for sound alone: said before anything starts, and nothing written.
        choose(child<QComboBox>(window.get(), "1018"), "To MP4 (H.264/H.265)");
        AddFilesThroughDialog(window.get(), {tone});
        // Emptied so the counts below see only this second Start.
        MessageBox::clearHistory();
        QTest::mouseClick(child<QWidget>(window.get(), "1004"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !window->isRunning(); }, 120000));
        QCOMPARE(CountShown("tone.wav holds no video; choose an audio-only profile (To Audio only) for it"), 1);
        QCOMPARE(CountShown("Encoding Finish!"), 0);
        QVERIFY(!QFile::exists(out + "/tone.mp4"));
    }

    void splitSaysWhereAStreamCopyStarts()
    {
        const QString clip = m_data.filePath("take.mp4");
        QVERIFY(MakeClip(clip, 2, 2));
        // Each pass builds its own window, which is destroyed at the end of the pass.
        for (const char* format : {"To MP4 (H.264/H.265)", "Keep the streams (no re-encoding)"}) {
            auto window = start();
            QVERIFY(window);
            choose(child<QComboBox>(window.get(), "1018"), format);
            AddFilesThroughDialog(window.get(), {clip});
            // The starting text matches neither expected value, so the compare fails if the dialog
            // never opened.
            QString note = "(not opened)";
            QString tip;
            WhenModalOpens([&](QDialog* split) {
                auto* label = child<QLabel>(split, "cutNote");
                // A hidden label counts as no note at all.
                note = label->isVisible() ? label->text() : QString();
                tip = child<QWidget>(split, "1022")->toolTip();
                split->reject();
            });
            // Triggering "32774" opens the dialog modally and returns after the callback has
            // rejected it.
            window->findChild<QAction*>("32774")->trigger();
            // Only a format whose name starts with "Keep" is a stream copy; for it the note must
            // be kKeyframeCutNote. For any other format both the note and the tooltip must be
            // empty.
            const bool copies = QString(format).startsWith("Keep");
            QCOMPARE(note, copies ? QString(kKeyframeCutNote) : QString());
            QCOMPARE(tip, note);
        }
    }
};

// The class is declared in this source file, so its moc output is included here.
QTEST_MAIN(TestQualityProfiles)
#include "TestQualityProfiles.moc"
