// The main window as a user meets it: the keys that must not end it, the list's keyboard menu, the
// messages for a path that is too long and for help that cannot open, the skinned icons at their full
// size, file names kept in view, a Start that never waits for the previous run's last steps, files
// dropped on the list, files opened from outside (the command line, a second start), and what a
// screen reader and the keyboard get.

#include "TestSupport.h"

#include "HostileFiles.h"

#include "app/CPowerOffDlg.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/FileNames.h"
#include "app/SingleInstance.h"
#include "app/Skin.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QToolTip>

#include <atomic>
#include <filesystem>
#include <condition_variable>

#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <thread>

namespace {

// A desktop whose screen-saver release hangs (like a session service that does not answer) until the
// test opens the gate, or until the gate gives up.
struct Gate
{
    // Guards every flag below; `changed` is notified on each change of them.
    std::mutex mutex;
    std::condition_variable changed;
    // Set only by openNow.
    bool open = false;
    // Set when the release has begun.
    bool releasing = false;
    // True when 20 s passed without the gate opening.
    bool gaveUp = false;

    // Runs on whatever thread the program releases the screen saver from. wait_for with a
    // predicate returns the predicate's value, so gaveUp is true only on a timeout. If openNow
    // came first, the wait ends at once.
    void waitInRelease()
    {
        std::unique_lock lock(mutex);
        releasing = true;
        changed.notify_all();
        gaveUp = !changed.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    void openNow()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Polled by the test from the main thread while the release may be waiting.
    bool isReleasing()
    {
        std::lock_guard lock(mutex);
        return releasing;
    }
};

// Every call but the release succeeds at once with a fixed value; only releaseScreenSaver blocks,
// on the shared gate.
class HangingReleaseBackend final : public SystemBackend
{
public:
    explicit HangingReleaseBackend(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    bool openUrl(const std::string&) override { return true; }
    std::string defaultBrowserExec() override { return {}; }
    int startDetached(const std::vector<std::string>&) override { return 2; }
    bool powerOff() override { return true; }
    unsigned inhibitScreenSaver() override { return 1; }
    void releaseScreenSaver(unsigned) override { m_gate->waitInRelease(); }

private:
    std::shared_ptr<Gate> m_gate;
};

// Where two images of the same size differ.
QRect differingArea(const QImage& a, const QImage& b)
{
    // Bounding box of all pixels that differ, grown one 1×1 rectangle at a time; it is empty when
    // the images are equal. `a` sets the size walked, so `b` must be at least as large.
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Bounding box of every pixel with any opacity; empty for a fully transparent image.
QRect opaqueArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class TestWindowUse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Each _data slot runs before the test of the same name and gives it one row per QFETCH case.
    void enterNeverEndsTheWindow_data();
    void enterNeverEndsTheWindow();
    void escapeClosesTheIdleWindowWithoutSaving();
    void keyboardOpensListMenuAtSelectedRow_data();
    void keyboardOpensListMenuAtSelectedRow();
    void tooLongPathIsNamedAndOpensNothing();
    void helpThatCannotOpenNamesTheHelpFile();
    void skinnedIconsAreDrawnAtFullSize();
    void videoFileColumnKeepsTheFileNameInView();
    void startDoesNotWaitForThePreviousRunsRelease();
    void droppedFilesAndFoldersAreAdded();
    void dropsThatAreNotFilesOrComeDuringARunAreRefused_data();
    void dropsThatAreNotFilesOrComeDuringARunAreRefused();
    void aDropOfManyFilesStopsAtTheLimit();
    void openedFilesAreAddedAndMissingOnesReported();
    void filesOpenedDuringARunWaitForItsEnd();
    void laterStartHandsItsFilesToTheRunningWindow();
    void anotherUsersProgramNeitherGetsNorGivesFiles();
    void playlistsUnderMediaNamesAreRefusedWithoutAHang();
    void fileNamesKeepEveryByte_data();
    void fileNamesKeepEveryByte();
    void filesWhoseNamesAreNotUtf8AreAddedEveryWay();
    void theWindowKeepsPaintingWhileAFileIsProbed();
    void everyControlHasANameAndCellsReadTheirState();
    void listCommandsFromTheKeyboard();
    void titleShowsTheRunsProgress();
    void timeLeftShowsInTheRowAndTheTitle();
    void powerOffWaitsForTheCountdown_data();
    void powerOffWaitsForTheCountdown();

private:
    CZemVideoConverterDlg& window() { return *m_dlg; }
    template <typename T> T* control(const char* id) { return m_dlg->findChild<T*>(id); }
    void addFiles(const QStringList& paths) { AddFilesThroughDialog(m_dlg.get(), paths); }
    // Drags `data` over the list and drops it; returns whether the list took it.
    bool drop(QMimeData* data)
    {
        // The events go to the list's viewport, at its centre, which is where a real drag arrives.
        QWidget* target = window().list()->viewport();
        const QPoint at(target->width() / 2, target->height() / 2);
        // All three actions are offered, so a refusal comes from the list and not from the action.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // As with a real drag, a refused enter means no drop event follows.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    // The caller owns the returned object; the tests hold it in a unique_ptr.
    static QMimeData* filesData(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }
    // StartFresh removes the settings file before each test, so finding it means the window wrote
    // its settings during the test.
    bool settingsWritten() { return QFileInfo::exists(QString::fromStdString(SettingsFilePath())); }
    void newWindow()
    {
        // The new window is built before the assignment destroys the old one.
        m_dlg = std::make_unique<CZemVideoConverterDlg>();
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    QTemporaryDir m_dir;
    QString m_clip; // 1 s picture and tone
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

// Runs once for all slots; the clip and the data folder are shared by every test.
void TestWindowUse::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_clip = m_dir.filePath("clip.mp4");
    QVERIFY(MakeClip(m_clip, 1, 1));
    QDir(m_dir.path()).mkpath("data");
}

// Before each slot: default settings, a new recording backend, and a new shown window.
void TestWindowUse::init()
{
    StartFresh(m_dir.filePath("data"));
    m_desktop = RecordDesktop();
    newWindow();
}

// Runs after each slot: the window goes first, then the backend is cleared, then any skin a test
// loaded is released.
void TestWindowUse::cleanup()
{
    m_dlg.reset();
    SetSystemBackend(nullptr);
    SkinRelease();
}

void TestWindowUse::enterNeverEndsTheWindow_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    // The first column is the object name of the widget given focus, the second the key pressed in
    // it.
    QTest::newRow("Return in the Output Format combo") << "1018" << int(Qt::Key_Return);
    QTest::newRow("Return in the Profile combo") << "1019" << int(Qt::Key_Return);
    QTest::newRow("Return in the list") << "1020" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the list") << "1020" << int(Qt::Key_Enter);
    QTest::newRow("Return on a check box") << "1011" << int(Qt::Key_Return);
}

void TestWindowUse::enterNeverEndsTheWindow()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    addFiles({m_clip});
    window().list()->SetCheckState(0, 0, 0); // nothing waits: a close would really end the window
    auto* widget = m_dlg->findChild<QWidget*>(focused);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key));
    // The short wait lets a close queued by the key be processed before the checks.
    QTest::qWait(20);
    QVERIFY(window().isVisible());
    QVERIFY(!window().isMinimized());
    QCOMPARE(window().rowCount(), 1);
    // No settings file means the window did not save, as it would on a real close.
    QVERIFY(!settingsWritten());
}

void TestWindowUse::escapeClosesTheIdleWindowWithoutSaving()
{
    // Escape is the title-bar close: outside a run it ends the window (a checked file waiting or
    // not), and saves nothing.
    addFiles({m_clip});
    control<QComboBox>("1018")->setFocus();
    QTest::keyClick(control<QComboBox>("1018"), Qt::Key_Escape);
    // QTRY, since the close may only take effect once events are processed.
    QTRY_VERIFY(!window().isVisible());
    QVERIFY(!window().isMinimized());
    // A rejected result is what a title-bar close gives a dialog.
    QCOMPARE(window().result(), int(QDialog::Rejected));
    QVERIFY(!settingsWritten());
}

void TestWindowUse::keyboardOpensListMenuAtSelectedRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("the Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void TestWindowUse::keyboardOpensListMenuAtSelectedRow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    addFiles({m_clip, m_clip, m_clip});
    CCellListCtrl* list = window().list();
    list->clearSelection();
    // The third row is selected, so a menu shown at the mouse or at the first row would fail the
    // position check.
    list->SelectRow(2);
    list->setFocus();
    QCursor::setPos(window().mapToGlobal(QPoint(2, 2))); // far from the row: the menu must not follow it

    auto* menu = control<QMenu>("145");
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    const QRect row = list->GetCellRect(2, 1);
    // The menu's top-left corner is the left edge of row 2's cell in column 1, one pixel below its
    // bottom, mapped to screen coordinates.
    QCOMPARE(menu->pos(), list->viewport()->mapToGlobal(QPoint(row.left(), row.bottom() + 1)));
    // Closed so it does not stay open into the next data row.
    menu->close();
}

void TestWindowUse::tooLongPathIsNamedAndOpensNothing()
{
    // 300 bytes: each folder name stays within the file system's limit.
    QString folder = m_dir.filePath(QString(120, 'd'));
    QVERIFY(QDir().mkpath(folder + "/" + QString(120, 'e')));
    const QString longPath = folder + "/" + QString(120, 'e') + "/clip.mp4";
    QVERIFY(longPath.toUtf8().size() > 256);
    QVERIFY(QFile::copy(m_clip, longPath));

    addFiles({longPath});
    QCOMPARE(window().rowCount(), 0);
    // An index past the last row yields a default MediaItem, so nothing of the refused file was
    // stored.
    QCOMPARE(window().item(0), MediaItem{});
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().front();
    QCOMPARE(shown.caption, QString("Warning"));
    QCOMPARE(shown.icon, QMessageBox::Warning);
    // The message opens with the full path and a line break, names the length as the cause, and
    // does not point to a missing codec.
    QVERIFY2(shown.text.startsWith(longPath + "\n"), qPrintable(shown.text));
    QVERIFY2(shown.text.contains("too long"), qPrintable(shown.text));
    QVERIFY(!shown.text.contains("codec"));
    // Refusing the file opened nothing on the desktop.
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestWindowUse::helpThatCannotOpenNamesTheHelpFile()
{
    m_desktop->openFails = true; // no handler and no default browser
    // Both F1 and the action "32778" try to open the help, so two warnings are expected.
    QTest::keyClick(m_dlg.get(), Qt::Key_F1);
    window().findChild<QAction*>("32778")->trigger();

    // The expected text ends with the path of the help page in the program folder.
    const QString expected = "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename "
                             "extension.\n\nThe help is the page " +
                             QString(ZEM_TEST_BIN_DIR) + "help.html; open it in a web browser.";
    QCOMPARE(MessageBox::history().size(), std::size_t(2));
    for (const auto& shown : MessageBox::history()) {
        QCOMPARE(shown.caption, QString("Warning"));
        QCOMPARE(shown.icon, QMessageBox::Warning);
        QCOMPARE(shown.text, expected);
    }
    // The page the message names really exists in the program folder.
    QVERIFY(QFileInfo::exists(QString(ZEM_TEST_BIN_DIR) + "help.html"));

    // When the page opens, nothing is shown.
    MessageBox::clearHistory();
    m_desktop->openFails = false;
    QTest::keyClick(m_dlg.get(), Qt::Key_F1);
    // With the desktop able to open the page, F1 shows no message at all.
    QVERIFY(MessageBox::history().empty());
}

void TestWindowUse::skinnedIconsAreDrawnAtFullSize()
{
    QVERIFY(SkinLoadFile(QString(ZEM_TEST_BIN_DIR) + "corona.smf"));
    QVERIFY(SkinSelectDialog("Dialog"));
    newWindow(); // built under the skin, as at start-up
    window().activateWindow();
    window().list()->setFocus(); // no button shows a focus frame

    // Every icon button checked for its drawn size.
    const char* ids[] = {"1001", "1002", "1003", "1004", "1005", "1008", "1009", "1007", "1015", "1016", "1017"};
    for (const char* id : ids) {
        auto* button = control<CIconButton>(id);
        QVERIFY2(button, id);
        const QIcon icon = button->icon();
        // The same button is grabbed with its icon, without it, and then given its icon back; the
        // pixels that differ are exactly those the icon covers.
        const QImage drawn = button->grab().toImage();
        button->setIcon(QIcon());
        const QImage bare = button->grab().toImage();
        button->setIcon(icon);

        // Drawn alone at the button's icon size, the icon's opaque box is the full size it should
        // show.
        const QImage alone = icon.pixmap(button->iconSize(), QIcon::Normal).toImage();
        const QRect expected = opaqueArea(alone);
        const QRect seen = differingArea(drawn, bare);
        QVERIFY2(!expected.isEmpty(), id);
        const QString where = QString("%1: icon drawn %2x%3, full size %4x%5")
                                  .arg(id)
                                  .arg(seen.width())
                                  .arg(seen.height())
                                  .arg(expected.width())
                                  .arg(expected.height());
        // A difference of one pixel each way is allowed, for edges that blend into the button
        // face.
        QVERIFY2(qAbs(seen.width() - expected.width()) <= 1 && qAbs(seen.height() - expected.height()) <= 1,
                 qPrintable(where));
    }

    // The two folder buttons are told apart at a glance: their pictures differ in a good part.
    const QSize size(18, 18);
    const QImage open = control<CIconButton>("1009")->icon().pixmap(size).toImage();
    const QImage select = control<CIconButton>("1008")->icon().pixmap(size).toImage();
    int differing = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differing += open.pixel(x, y) != select.pixel(x, y) ? 1 : 0;
    QVERIFY2(differing > size.width() * size.height() / 4, qPrintable(QString::number(differing)));
}

void TestWindowUse::videoFileColumnKeepsTheFileNameInView()
{
    CCellListCtrl* list = window().list();
    QString path;
    // Twelve folder segments, "/holiday videos 0" up to "/holiday videos 11", make the path far
    // wider than the column.
    for (int i = 0; i < 12; ++i)
        path += "/holiday videos " + QString::number(i);
    const QString text = " " + path + "/beach day.mp4";
    // InsertRow returns the index of the new row.
    QCOMPARE(list->InsertRow(0, QString()), 0);
    QCOMPARE(list->InsertRow(1, QString()), 1);
    list->SetCellText(0, 1, text);
    const QRect first = list->GetCellRect(0, 1);
    // Elided in the middle to the cell's width, the text must still end with the file name and be
    // shorter than the full text.
    const QString elided = list->fontMetrics().elidedText(text, Qt::ElideMiddle, first.width());
    QVERIFY(elided.endsWith("beach day.mp4"));
    QVERIFY(elided.size() < text.size());
    // The second row holds the already shortened text, so if both cells draw alike, the list
    // shortens the first one in the middle by itself.
    list->SetCellText(1, 1, elided);
    // No row selected and no current cell: a highlight on either row would make the two grabs
    // differ.
    list->clearSelection();
    list->setCurrentCell(-1, -1);

    // The long path is drawn exactly like its middle-shortened form, which ends with the file name.
    const QRect second = list->GetCellRect(1, 1);
    QCOMPARE(list->viewport()->grab(first).toImage(), list->viewport()->grab(second).toImage());

    // The full path is the cell's tooltip.
    QHelpEvent help(QEvent::ToolTip, first.center(), list->viewport()->mapToGlobal(first.center()));
    QApplication::sendEvent(list->viewport(), &help);
    // The tooltip is the full text, leading space included.
    QTRY_COMPARE(QToolTip::text(), text);
    QToolTip::hideText();
}

void TestWindowUse::startDoesNotWaitForThePreviousRunsRelease()
{
    auto gate = std::make_shared<Gate>();
    // Replaces the recording backend set in init; m_desktop records nothing in this test.
    SetSystemBackend(std::make_unique<HangingReleaseBackend>(gate));
    control<QCheckBox>("1011")->setChecked(false);
    control<QCheckBox>("1012")->setChecked(false);
    // The click on "1008" takes this folder as the destination.
    FileDialog::setNextDirectory(m_dir.filePath("out"));
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    addFiles({m_clip});

    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    // Up to 240 s for the first run to finish converting and reach the hanging release.
    QVERIFY(QTest::qWaitFor([&] { return gate->isReleasing(); }, 240000));
    // Start is enabled and no run is going while the release still waits on its thread.
    QTRY_VERIFY(control<QWidget>("1004")->isEnabled());
    QVERIFY(!window().isRunning());

    // The first run's thread hangs in its release; a new Start must come back at once all the same.
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    gate->openNow();
    QVERIFY2(!gate->gaveUp, "Start waited for the previous run's screen-saver release");
    QTRY_VERIFY(!window().isRunning());
    // One finish message for each of the two runs.
    QTRY_COMPARE(CountShown("Encoding Finish!"), 2);
}

void TestWindowUse::droppedFilesAndFoldersAreAdded()
{
    // A folder gives its media files by name, not its other files or what its sub-folders hold.
    QDir folder(m_dir.filePath("dropped"));
    // Removed first, so a repeated run of the test starts from an empty folder.
    folder.removeRecursively();
    QVERIFY(folder.mkpath("inner"));
    QVERIFY(QFile::copy(m_clip, folder.filePath("b second.avi")));
    QVERIFY(QFile::copy(m_clip, folder.filePath("a first.mp4")));
    QVERIFY(QFile::copy(m_clip, folder.filePath("inner/deeper.mp4")));
    QFile notes(folder.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a video\n");
    notes.close();

    std::unique_ptr<QMimeData> data(filesData({m_clip, folder.path()}));
    QVERIFY(drop(data.get()));
    // Three rows: the clip, then the folder's media files sorted by name ("a first.mp4" before "b
    // second.avi"). notes.txt and inner/deeper.mp4 are left out.
    QTRY_COMPARE(window().rowCount(), 3);
    QCOMPARE(QString::fromStdString(window().item(0).srcPath), m_clip);
    QCOMPARE(QString::fromStdString(window().item(1).srcPath), folder.filePath("a first.mp4"));
    QCOMPARE(QString::fromStdString(window().item(2).srcPath), folder.filePath("b second.avi"));
    // Column 5 holds the row's status.
    QCOMPARE(window().list()->GetCellText(2, 5), QString("Ready"));
    QVERIFY(MessageBox::history().empty());
}

void TestWindowUse::dropsThatAreNotFilesOrComeDuringARunAreRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("plain text") << "text";
    QTest::newRow("a web address") << "web";
    QTest::newRow("files while a run has Add disabled") << "run";
}

void TestWindowUse::dropsThatAreNotFilesOrComeDuringARunAreRefused()
{
    QFETCH(QString, what);
    // Text alone, a web address, or local files while the controls are disabled as during a run.
    auto data = std::make_unique<QMimeData>();
    if (what == "text")
        data->setText(m_clip);
    if (what == "web")
        data->setUrls({QUrl("https://example.org/clip.mp4")});
    if (what == "run") {
        data->setUrls({QUrl::fromLocalFile(m_clip)});
        window().EnableControls(false);
    }
    QVERIFY(!drop(data.get()));
    // The short wait gives any queued adding the chance to show before the row count is checked.
    QTest::qWait(50);
    QCOMPARE(window().rowCount(), 0);
    QVERIFY(MessageBox::history().empty());
    // Enabled again before the window is destroyed in cleanup.
    window().EnableControls(true);
}

void TestWindowUse::aDropOfManyFilesStopsAtTheLimit()
{
    QStringList many;
    // 200 entries of the same clip, well above the 80 rows the list takes.
    for (int i = 0; i < 200; ++i)
        many << m_clip;
    std::unique_ptr<QMimeData> data(filesData(many));
    QVERIFY(drop(data.get()));
    // The files are added in turn after the drop, so the limit message can take up to 120 s; it is
    // shown once and no other message follows.
    QTRY_COMPARE_WITH_TIMEOUT(CountShown("The Max media file count over !"), 1, 120000);
    QCOMPARE(window().rowCount(), 80);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
}

void TestWindowUse::openedFilesAreAddedAndMissingOnesReported()
{
    QDir folder(m_dir.filePath("opened"));
    folder.removeRecursively();
    QVERIFY(folder.mkpath("."));
    QVERIFY(QFile::copy(m_clip, folder.filePath("inside.mp4")));
    const QString missing = m_dir.filePath("gone.mp4");

    window().showMinimized();
    // The missing file comes first, so the others are added only if a missing entry does not stop
    // the rest.
    window().OpenFiles({missing, m_clip, folder.path()});
    // Opening files brings a minimized window back.
    QVERIFY(!window().isMinimized());
    QCOMPARE(window().rowCount(), 2);
    QCOMPARE(QString::fromStdString(window().item(0).srcPath), m_clip);
    QCOMPARE(QString::fromStdString(window().item(1).srcPath), folder.filePath("inside.mp4"));
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().front().caption, QString("Warning"));
    // The missing file is reported with its full path, and nothing is opened on the desktop.
    QCOMPARE(MessageBox::history().front().text, missing + " not exist!");
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestWindowUse::filesOpenedDuringARunWaitForItsEnd()
{
    window().EnableControls(false);
    window().OpenFiles({m_clip});
    // While the controls are disabled the files are held, and no row appears.
    QTest::qWait(20);
    QCOMPARE(window().rowCount(), 0);
    window().EnableControls(true);
    // QTRY, because the held files are added only after the controls are enabled again.
    QTRY_COMPARE(window().rowCount(), 1);
    QCOMPARE(QString::fromStdString(window().item(0).srcPath), m_clip);
}

void TestWindowUse::laterStartHandsItsFilesToTheRunningWindow()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // The listener and the second process find each other through this folder; systemEnvironment
    // below reads the current environment, so the child sees it too.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    SingleInstance running;
    QVERIFY(running.Listen());
    QStringList received;
    int handOffs = 0;
    connect(&running, &SingleInstance::filesArrived, this, [&](const QStringList& files) {
        received += files;
        ++handOffs;
    });

    // The program itself, started a second time from another folder, with a relative name and a
    // name that looks like an option after "--".
    QProcess second;
    // Started in the test folder, the relative "clip.mp4" means m_clip.
    second.setWorkingDirectory(m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    // After "--", "-odd name.mp4" is a file name, not an option.
    second.start(QString(ZEM_TEST_BIN_DIR) + "zemvideoconverter", {"clip.mp4", "--", "-odd name.mp4"});
    QVERIFY(second.waitForStarted());
    // Its hand-off is answered by this thread's event loop.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // Both names arrive in one hand-off, made absolute against the second process's working
    // folder.
    QCOMPARE(handOffs, 1);
    QCOMPARE(received, (QStringList{m_clip, m_dir.filePath("-odd name.mp4")}));

    QProcess help;
    // --help needs no listener; it only prints the usage line and exits with 0.
    help.start(QString(ZEM_TEST_BIN_DIR) + "zemvideoconverter", {"--help"});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().startsWith("Usage: zemvideoconverter [FILE]..."));
    qunsetenv("XDG_RUNTIME_DIR");
}

// A program of another user at the other end of the socket (run as nobody by python3): as the
// listener it answers "ok" at once and counts the bytes it gets; as the sender it hands over a file.
static const char kForeignPeer[] = R"(
import os, socket, sys
mode, path = sys.argv[1], sys.argv[2]
os.setgid(65534); os.setuid(65534)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
if mode == "listen":
    s.bind(path); os.chmod(path, 0o777); s.listen(1)
    print("ready", flush=True)
    c, _ = s.accept(); c.settimeout(5)
    try:
        c.sendall(b"ok\n")
    except OSError:
        pass
    got = b""
    try:
        while True:
            piece = c.recv(4096)
            if not piece:
                break
            got += piece
    except OSError:
        pass
    print(len(got), flush=True)
else:
    s.connect(path)
    s.sendall(b"%2Fforeign.mp4\n\n")
    try:
        print(s.recv(16).decode() or "closed", flush=True)
    except OSError:
        print("closed", flush=True)
)";

void TestWindowUse::anotherUsersProgramNeitherGetsNorGivesFiles()
{
    // Only root can run the peer as the user nobody, through setuid in the script.
    if (::geteuid() != 0)
        QSKIP("a program of another user can only be had as root; the folder's owner check covers the rest");
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    // 0x7777 sets every read, write and execute flag for owner, user, group and others, so the
    // nobody peer can create its socket here.
    QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));
    const QString theirs = shared.filePath("theirs.socket");

    QProcess listener;
    listener.start("python3", {"-c", kForeignPeer, "listen", theirs});
    // The peer prints "ready" only after binding, so the socket exists before HandOff tries it.
    QVERIFY(listener.waitForReadyRead(10000));
    QCOMPARE(listener.readLine().trimmed(), QByteArray("ready"));
    QVERIFY(!SingleInstance::HandOff({m_clip}, theirs));
    QVERIFY(listener.waitForFinished(15000));
    // The peer received 0 bytes even though it answered "ok", so no file name was sent to it.
    QCOMPARE(listener.readAll().trimmed(), QByteArray("0"));

    const QString ours = shared.filePath("ours.socket");
    SingleInstance running;
    QVERIFY(running.Listen(ours));
    // Open the socket itself to everyone, so that only the check of the peer stands in the way.
    QVERIFY(::chmod(QFile::encodeName(ours).constData(), 0777) == 0);
    int handOffs = 0;
    connect(&running, &SingleInstance::filesArrived, this, [&] { ++handOffs; });
    QProcess sender;
    sender.start("python3", {"-c", kForeignPeer, "send", ours});
    QVERIFY(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 15000));
    // "closed" means the sender got no answer before the connection ended.
    QCOMPARE(sender.readAll().trimmed(), QByteArray("closed"));
    QTest::qWait(100);
    // The short wait gives a late filesArrived the chance to show; none must arrive.
    QCOMPARE(handOffs, 0);
}

void TestWindowUse::fileNamesKeepEveryByte_data()
{
    // `utf8` tells whether the bytes are valid UTF-8 and should read as ordinary text.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("plain") << QByteArray("/tmp/clip.mp4") << true;
    QTest::newRow("accents and a 4-byte character") << QByteArray("/tmp/caf\xc3\xa9 \xf0\x9f\x8e\xac.mp4") << true;
    QTest::newRow("byte order marks") << QByteArray("\xef\xbb\xbf" "clip\xef\xbb\xbf.mp4") << true;
    QTest::newRow("Latin-1 byte") << QByteArray("/tmp/bad\xe9.avi") << false;
    QTest::newRow("bytes never in UTF-8") << QByteArray("\xff\xfe\xc0\xc1\xf5") << false;
    QTest::newRow("cut sequence at the end") << QByteArray("clip\xe2\x82") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xafb") << false;
    QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80b") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("a\xf4\x90\x80\x80") << false;
    QTest::newRow("stray continuation bytes") << QByteArray("\x80\xbf\xc3\xa9\x80") << false;
}

void TestWindowUse::fileNamesKeepEveryByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = FileNameFromBytes(bytes);
    // Each row must come back byte for byte, whether or not its bytes decode as text.
    QCOMPARE(FileNameToBytes(name), bytes);
    if (utf8) // decoded as text, a leading byte order mark included
        QCOMPARE(name, QString(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(bytes)));
    else
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
    // An address keeps the bytes percent-encoded, and gives them back.
    const QByteArray path = bytes.startsWith('/') ? bytes : "/" + bytes;
    QUrl url;
    url.setScheme("file");
    // toPercentEncoding keeps "/" and turns every other byte outside the unreserved set into %XX,
    // so the result is plain ASCII and fromLatin1 cannot alter it.
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::StrictMode);
    QCOMPARE(FileNameToBytes(FileNameFromUrl(url)), path);
}

void TestWindowUse::filesWhoseNamesAreNotUtf8AreAddedEveryWay()
{
    // The folder's name is taken in bytes, and the file name is built from raw bytes that are not
    // valid UTF-8.
    const QByteArray folder = FileNameToBytes(m_dir.filePath("latin1"));
    std::filesystem::remove_all(folder.toStdString());
    std::filesystem::create_directories(folder.toStdString());
    const QByteArray raw = folder + "/caf\xe9 \xff.mp4";
    std::filesystem::copy_file(m_clip.toStdString(), raw.toStdString());
    const QString name = FileNameFromBytes(raw);

    // From the command line (or a later start's hand-over), the file itself and the folder holding it.
    QCOMPARE(MediaFilesIn({FileNameFromBytes(folder)}), QStringList{name});
    window().OpenFiles({name, FileNameFromBytes(folder)});
    // Any message shown is the failure's reason, so its text is reported.
    if (!MessageBox::history().empty())
        QFAIL(qPrintable(MessageBox::history().front().text));
    QCOMPARE(window().rowCount(), 2);
    // Both the file itself and the one found in its folder keep the original bytes.
    for (int row : {0, 1})
        QCOMPARE(QByteArray::fromStdString(window().item(row).srcPath), raw);
    // From the file dialog.
    addFiles({name});
    QCOMPARE(window().rowCount(), 3);
    QCOMPARE(QByteArray::fromStdString(window().item(2).srcPath), raw);
    QVERIFY(MessageBox::history().empty());

    // A later start hands the name over byte for byte.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    SingleInstance running;
    QVERIFY(running.Listen());
    QStringList received;
    connect(&running, &SingleInstance::filesArrived, this, [&](const QStringList& files) { received += files; });
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    // Through the shell: QProcess would pass its arguments through the lossy conversion.
    second.start("/bin/sh", {"-c", "exec \"$0\" \"$(printf '%s/caf\\351 \\377.mp4' \"$1\")\"",
                             QString(ZEM_TEST_BIN_DIR) + "zemvideoconverter", m_dir.filePath("latin1")});
    QVERIFY(second.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(second.exitCode(), 0);
    // Unset before the checks, since a failing compare returns at once.
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(received.size(), 1);
    QCOMPARE(FileNameToBytes(received.front()), raw);
}

void TestWindowUse::playlistsUnderMediaNamesAreRefusedWithoutAHang()
{
    const QString folder = m_dir.filePath("hostile") + "/";
    QVERIFY(QDir().mkpath(folder));
    WriteHostileFiles(folder.toStdString());
    // A hang here would be on this thread: only another one can tell.
    std::atomic<bool> done{false};
    // The watchdog checks `done` every 100 ms, 300 times, so it ends the test run after 30 s if
    // the adding never returns.
    std::thread watchdog([&done] {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done)
            qFatal("adding a playlist named like media still probes after 30 s");
    });
    for (const HostileFile& f : HostileFiles()) {
        MessageBox::clearHistory();
        const QString path = folder + f.name;
        // Each file is added alone, after the history is cleared, so every file must give its own
        // single message.
        addFiles({path});
        QCOMPARE(window().rowCount(), 0);
        QCOMPARE(MessageBox::history().size(), std::size_t(1));
        // Refused by name; nothing in it is media, so no codec is offered as the cure.
        QVERIFY2(MessageBox::history().front().text.startsWith(path + "\n\nThis file holds no video or audio"),
                 qPrintable(MessageBox::history().front().text));
    }
    // Set and joined before `done` goes out of scope, since the thread reads it by reference.
    done = true;
    watchdog.join();
}

void TestWindowUse::theWindowKeepsPaintingWhileAFileIsProbed()
{
    // A program folder whose encoder never answers the information request: a sound file's probe
    // waits for it until its bound.
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    // Every entry of the program folder but "acm" is linked into the new folder, and "acm" is
    // replaced by a script that only sleeps for 60 s.
    for (const QFileInfo& entry : QDir(ZEM_TEST_BIN_DIR).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        if (entry.fileName() != "acm")
            QVERIFY(QFile::link(entry.absoluteFilePath(), programs.filePath(entry.fileName())));
    QFile acm(programs.filePath("acm"));
    QVERIFY(acm.open(QIODevice::WriteOnly));
    acm.write("#!/bin/sh\nexec sleep 60\n");
    acm.close();
    // Only the owner may read, write and run the script.
    acm.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString tone = m_dir.filePath("tone.mp3");
    QVERIFY(MakeClip(tone, 0, 1));
    qputenv("ZEM_PROBE_SECONDS", "1");
    // The old window is destroyed before the program folder is pointed elsewhere, and the new one
    // is built under it.
    m_dlg.reset();
    SetAppFolders(programs.path().toStdString() + "/", m_dir.filePath("data").toStdString());
    newWindow();

    int ticks = 0;
    QTimer ticker;
    // The ticker counts on this thread, so it only advances while this thread's event loop keeps
    // running during the probe.
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    addFiles({tone});
    const qint64 took = clock.elapsed();
    qunsetenv("ZEM_PROBE_SECONDS");
    // The adding must take over a second, as it waits on the script, but must return well before
    // the script's 60 s.
    QVERIFY2(took > 1000 && took < 15000, qPrintable(QString::number(took)));
    // Half the ticks the probe took at least: a blocked thread gets none.
    QVERIFY2(ticks >= took / 100, qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(took)));
    QCOMPARE(window().rowCount(), 0);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
}

void TestWindowUse::everyControlHasANameAndCellsReadTheirState()
{
    addFiles({m_clip, m_clip});
    for (QWidget* w : window().findChildren<QWidget*>()) {
        // Buttons, combos, line edits, spin boxes and item views count as controls; header views
        // are left out.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w));
        // Only visible controls are checked.
        if (!control || !w->isVisible())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
                 qPrintable(QString("%1 (%2) has no name").arg(w->objectName(), w->metaObject()->className())));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QLineEdit>("1006"))->text(QAccessible::Name),
             QString("Destination:"));
    // Every label names a control and reaches it with Alt.
    for (QLabel* label : window().findChildren<QLabel*>()) {
        // The line of sizes under the list is a status text, not a field's label.
        if (label->text().isEmpty() || label->objectName() == "SizeAhead")
            continue;
        // Each label has a buddy control and an '&' mnemonic to reach it with Alt.
        QVERIFY2(label->buddy(), qPrintable(label->text()));
        QVERIFY2(label->text().contains('&'), qPrintable(label->text()));
    }

    CCellListCtrl* list = window().list();
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    QVERIFY(table);
    // Row 1 is unchecked, so column 0 must read checked for row 0 and unchecked for row 1.
    list->SetCheckState(1, 0, 0);
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* check = table->cellAt(row, 0);
        QVERIFY(check->state().checkable);
        QCOMPARE(bool(check->state().checked), row == 0);
        QCOMPARE(check->text(QAccessible::Name), QString("Convert this file"));
    }
    QCOMPARE(table->cellAt(0, 5)->text(QAccessible::Name), QString("Ready"));
    // Once the status cell shows progress, its name is the percent, and a note is added after a
    // middle dot, e.g. "37% · 1:12 left".
    list->ShowProgress(0, 5, true);
    list->SetProgressPercent(0, 5, 37);
    QCOMPARE(table->cellAt(0, 5)->text(QAccessible::Name), QString("37%"));
    list->SetProgressNote(0, 5, "1:12 left");
    QCOMPARE(table->cellAt(0, 5)->text(QAccessible::Name), QString::fromUtf8("37% \u00b7 1:12 left"));
    QCOMPARE(table->cellAt(1, 5)->text(QAccessible::Name), QString("Ready"));

    // The header's check-all box has a name too.
    QAccessibleInterface* listInterface = QAccessible::queryAccessibleInterface(list);
    QStringList headers;
    for (int i = 0; i < listInterface->childCount(); ++i)
        if (listInterface->child(i)->role() == QAccessible::ColumnHeader)
            headers << listInterface->child(i)->text(QAccessible::Name);
    // Six column headers: the first is the check-all box, the second the file column.
    QCOMPARE(headers.size(), 6);
    QCOMPARE(headers[0], QString("Convert all files"));
    QCOMPARE(headers[1], QString("Video File"));
}

void TestWindowUse::listCommandsFromTheKeyboard()
{
    CCellListCtrl* list = window().list();
    FileDialog::setNextFileNames({m_clip, m_clip});
    // Ctrl+O opens the file dialog, answered with the two names set just before.
    QTest::keyClick(m_dlg.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window().rowCount(), 2);

    list->setFocus();
    list->setCurrentCell(1, 1);
    // Space on the current cell in row 1 unchecks that row, and the accessible state follows.
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->GetCheckState(1, 0), 0);
    QVERIFY(!QAccessible::queryAccessibleInterface(list)->tableInterface()->cellAt(1, 0)->state().checked);

    list->clearSelection();
    list->SelectRow(1);
    // Delete removes the selected row 1; row 0 keeps its check.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(window().rowCount(), 1);
    QCOMPARE(list->GetCheckState(0, 0), 1);

    // Not while a run has the commands disabled.
    window().EnableControls(false);
    QTest::keyClick(list, Qt::Key_Delete);
    FileDialog::setNextFileNames({m_clip});
    QTest::keyClick(m_dlg.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window().rowCount(), 1);
    window().EnableControls(true);
}

void TestWindowUse::titleShowsTheRunsProgress()
{
    const QString longer = m_dir.filePath("longer.mp4");
    // Made only once, since m_dir lasts for all slots.
    if (!QFileInfo::exists(longer))
        QVERIFY(MakeClip(longer, 8, 8));
    control<QCheckBox>("1011")->setChecked(false);
    control<QCheckBox>("1012")->setChecked(false);
    FileDialog::setNextDirectory(m_dir.filePath("title out"));
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    addFiles({m_clip, m_clip, longer});
    // Two of the three rows are checked, so every title counts "of 2".
    window().list()->SetCheckState(1, 0, 0); // only the checked files count
    const QString base = window().windowTitle();

    QStringList seen;
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QVERIFY(window().isRunning());
    // Each distinct title is recorded while the run lasts, for up to 240 s.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (seen.isEmpty() || seen.back() != window().windowTitle())
                seen << window().windowTitle();
            return !window().isRunning();
        },
        240000));
    QCOMPARE(window().windowTitle(), base);
    // The plain title is removed, as it is also seen before and after the run.
    seen.removeAll(base);

    // Files convert side by side here ("files 1, 2 of 2") or one after the other ("file 2 of 2").
    const QRegularExpression form("^(\\d+)%(?: \u00b7 \\d+:\\d\\d left)? \u2014 files? (?:[12], )?([12]) of 2 \u2014 " +
                                  QRegularExpression::escape(base) + "$");
    int lastPercent = -1;
    int lastFile = 0;
    for (const QString& title : seen) {
        const auto match = form.match(title);
        QVERIFY2(match.hasMatch(), qPrintable(title));
        const int percent = match.captured(1).toInt();
        const int file = match.captured(2).toInt();
        // Both the percent and the file number may only grow, and the percent never passes 100.
        QVERIFY2(percent >= lastPercent && percent <= 100 && file >= lastFile, qPrintable(seen.join(" | ")));
        lastPercent = percent;
        lastFile = file;
    }
    // The first progress title is 0% of file 1, and the run ends on file 2 at 50% or more.
    QVERIFY2(seen.first().startsWith(QString::fromUtf8("0% \u2014 file 1 of 2")), qPrintable(seen.join(" | ")));
    QVERIFY2(lastFile == 2 && lastPercent >= 50, qPrintable(seen.join(" | ")));
}

void TestWindowUse::timeLeftShowsInTheRowAndTheTitle()
{
    // Long enough to convert for several seconds, cheap to make: a still picture at 5 frames a second.
    const QString longer = m_dir.filePath("five minutes.mp4");
    QProcess ffmpeg;
    // 300 s of a plain colour at 5 frames a second with a 22050 Hz tone: a long clip that converts
    // slowly enough to show a time left.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:size=160x120:rate=5:duration=300",
                            "-f", "lavfi", "-i", "sine=sample_rate=22050:duration=300", "-c:v", "mpeg4", longer});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    control<QCheckBox>("1011")->setChecked(false);
    control<QCheckBox>("1012")->setChecked(false);
    FileDialog::setNextDirectory(m_dir.filePath("time left out"));
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    addFiles({longer, m_clip});
    const QString base = window().windowTitle();

    CCellListCtrl* list = window().list();
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list)->tableInterface();
    // For example, "37% · 1:12 left".
    const QRegularExpression rowForm(QString::fromUtf8("^(\\d+)% \u00b7 (\\d+):(\\d\\d) left$"));
    const QRegularExpression titleForm(QString::fromUtf8("^\\d+% \u00b7 \\d+:\\d\\d left \u2014 file 1 of 2 \u2014 ") +
                                       QRegularExpression::escape(base) + "$");
    QElapsedTimer clock;
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    clock.start();
    QString rowText;
    QString earlyText;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Until the cell has data, rowText stays empty and cannot match.
            const auto cell = list->GetCellData(0, 5);
            rowText = cell ? ProgressCellText(*cell) : QString();
            // Any time left shown in the first 2 s is recorded, and there must be none.
            if (clock.elapsed() < 2000 && rowText.contains("left"))
                earlyText = rowText;
            return rowForm.match(rowText).hasMatch() && titleForm.match(window().windowTitle()).hasMatch();
        },
        60000));
    QVERIFY2(earlyText.isEmpty(), qPrintable(earlyText)); // nothing said in the first seconds
    // What the bar shows is what a screen reader reads, and it is a plausible time for the rest.
    QCOMPARE(table->cellAt(0, 5)->text(QAccessible::Name), rowText);
    const auto match = rowForm.match(rowText);
    // Minutes times 60 plus seconds, so "1:12" gives 72; it must lie between 0 and an hour.
    const int left = match.captured(2).toInt() * 60 + match.captured(3).toInt();
    QVERIFY2(left > 0 && left < 3600, qPrintable(rowText));

    // The run is stopped long before the 300 s are converted.
    window().OnStopAll();
    QVERIFY(QTest::qWaitFor([&] { return !window().isRunning(); }, 60000));
    // The stopped row keeps what it reached, without a time left.
    QVERIFY2(!ProgressCellText(*list->GetCellData(0, 5)).contains("left"),
             qPrintable(ProgressCellText(*list->GetCellData(0, 5))));
    QCOMPARE(window().windowTitle(), base);
}

void TestWindowUse::powerOffWaitsForTheCountdown_data()
{
    QTest::addColumn<int>("seconds");
    // The button is found by object name.
    QTest::addColumn<QString>("answer"); // the button pressed, or none: the countdown runs out
    QTest::addColumn<int>("powerOffs");
    // A 2 s countdown runs out by itself; the other two rows press a button well before 60 s pass.
    QTest::newRow("the countdown reaches zero") << 2 << QString() << 1;
    QTest::newRow("Power off now") << 60 << "PowerOffNow" << 1;
    QTest::newRow("Cancel keeps the computer on") << 60 << "PowerOffCancel" << 0;
}

void TestWindowUse::powerOffWaitsForTheCountdown()
{
    QFETCH(int, seconds);
    QFETCH(QString, answer);
    QFETCH(int, powerOffs);
    // The countdown is set before Start and put back to 60 right after the dialog closes, before
    // any check can return early.
    CPowerOffDlg::setCountdownSeconds(seconds);
    control<QCheckBox>("1011")->setChecked(false);
    // With "1012" checked, the end of the run opens the PowerOff dialog.
    control<QCheckBox>("1012")->setChecked(true);
    FileDialog::setNextDirectory(m_dir.filePath("power out"));
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    addFiles({m_clip});

    QString shownText;
    int powerOffsWhileShown = -1;
    bool enabledWhileShown = false;
    bool closed = false;
    // The callback captures locals by reference; they stay alive, since the test waits for
    // `closed` below.
    WhenModalOpens([&](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QString("PowerOff"));
        shownText = dialog->findChild<QLabel*>("PowerOffText")->text();
        {
            // The count is read under the log's mutex, since the backend may write it from another
            // thread.
            std::lock_guard lock(m_desktop->mutex);
            powerOffsWhileShown = m_desktop->powerOffs;
        }
        enabledWhileShown = control<QWidget>("1004")->isEnabled(); // the run has ended
        // `closed` turns true whichever way the dialog ends: countdown, Power off now, or Cancel.
        QObject::connect(dialog, &QDialog::finished, [&] { closed = true; });
        if (!answer.isEmpty())
            dialog->findChild<QPushButton*>(answer)->click();
    });
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    // Up to 240 s for the run to end and the dialog to close.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 240000);
    CPowerOffDlg::setCountdownSeconds(60);

    QCOMPARE(shownText,
             QString("The conversion has finished. The computer will power off in %1 seconds.").arg(seconds));
    // Nothing was powered off while the dialog was up.
    QCOMPARE(powerOffsWhileShown, 0);
    QVERIFY(enabledWhileShown);
    // The short wait lets a power-off that follows the close be recorded.
    QTest::qWait(50);
    QCOMPARE(m_desktop->powerOffs, powerOffs);
    QVERIFY(window().isVisible());
    // With the PowerOff dialog shown, no "Encoding Finish!" message is shown.
    QCOMPARE(CountShown("Encoding Finish!"), 0);
}

// The class is declared in this source file, so its moc output is included here.
QTEST_MAIN(TestWindowUse)
#include "TestWindowUse.moc"
