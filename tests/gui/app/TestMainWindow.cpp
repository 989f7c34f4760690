// The main window without conversions: its controls, menus and keyboard rules, the media list
// commands with real probed clips, the settings that Exit writes, the close rule, the About box and
// the profile editor's hand-back.

#include "TestSupport.h"

#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "controls/CLinkLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgRenderer>

#include <memory>

// Drives the converter's main dialog through its widgets, looked up by object name, and checks
// what it shows, keeps in its records, asks the desktop to open and writes to the settings file.
// initTestCase makes three short clips once in a temporary folder. For each test, init gives fresh
// settings in that folder's data subfolder, a new desktop recorder and a newly shown window, and
// cleanup destroys the window. Files enter through addFiles, which queues names for the file
// dialog and triggers the Add File action, as a user's click would. Message boxes are checked
// through the support layer's history, and modal dialogs are driven by callbacks registered with
// WhenModalOpens before the click that opens them.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlOfTheWindowByItsId();
    void menusCarryTheirItemsAndIds();
    void iconsAreDrawable();
    void addFileFilterKeepsTextsAndParsablePatterns();
    void addedFilesShowLengthMarksAndStatus();
    void unsupportedFileStopsAddingAndOpensCodecPage();
    void fileWithoutMediaIsNamedAsSuchWithoutCodecAdvice();
    void listHoldsAtMostEightyFiles();
    void removeShiftsRecordsAndSelectsFirstRow();
    void removeAllEmptiesListAndRecords();
    void formatAndProfileChoicesAreWhatExitSaves();
    void exitSaysWhenTheSettingsCannotBeSaved();
    void exitSaysWhenTheDestinationIsTooLongToKeep();
    void destinationFromSettingsGetsItsTrailingSlash();
    void enterOnFocusedButtonPressesIt();
    void tabOrderFollowsTheArrangement();
    void startWithoutCheckedRowWarns();
    void closeEndsTheIdleWindowEvenWithACheckedRowWaiting();
    void selectOutputFolder_data();
    void selectOutputFolder();
    void helpCommandsOpenTheirPages();
    void aboutBoxShowsProductAndLinks();
    void aboutLinkThatCannotOpenIsReportedNotVisited();
    void downloadFolderGoesWithTheWindow();
    void profileEditorResultIsApplied();

private:
    // Valid only between init and cleanup, because m_dlg is rebuilt for every test and reset
    // afterwards.
    CZemVideoConverterDlg& window() { return *m_dlg; }
    // Finds a widget by its object name, which the window sets to the numeric control id. On a
    // miss it logs the id and returns null, so a failing QVERIFY on the result can be traced to
    // the missing control.
    template <typename T> T* control(const char* id)
    {
        auto* w = m_dlg->findChild<T*>(id);
        if (!w)
            qWarning("control %s not found", id);
        return w;
    }
    void addFiles(const QStringList& paths)
    {
        // The queued names are what the next Open Files dialog returns. Action 32771 is the list
        // menu's "&Add File" item, as menusCarryTheirItemsAndIds checks, so this runs the same
        // command a user picks.
        FileDialog::setNextFileNames(paths);
        m_dlg->findChild<QAction*>("32771")->trigger();
    }
    // The tests read column 1 as the path behind a leading blank, columns 2 and 4 as lengths,
    // column 3 as a time starting at 00:00:00 and column 5 as the status.
    QString cell(int row, int column) { return m_dlg->list()->GetCellText(row, column); }
    QString settingsText()
    {
        // Yields an empty string when the file is absent or unreadable, so isEmpty() is how the
        // tests check that nothing was saved.
        QFile f(QString::fromStdString(SettingsFilePath()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Lives for the whole test case. It holds the three clips, any files a test makes, and the
    // data folder handed to StartFresh.
    QTemporaryDir m_dir;
    QString m_video;  // 3 s picture and tone
    QString m_audio;  // 2 s tone, mp3
    QString m_silent; // 2 s picture only
    // Records each address the window asks the desktop to open. Tests compare openedCopy() with
    // the expected list and set openFails to make opening fail.
    std::shared_ptr<DesktopLog> m_desktop;
    // Created in init and reset in cleanup. Tests that need a window built from changed settings
    // reset and recreate it themselves.
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_video = m_dir.filePath("holiday clip.mp4");
    m_audio = m_dir.filePath("tone.mp3");
    m_silent = m_dir.filePath("silent.avi");
    // MakeClip's two numbers are the picture and tone lengths in seconds, as the field comments
    // give them, and 0 leaves that stream out. The clips are shared by every test, so tests copy
    // them rather than change them.
    QVERIFY(MakeClip(m_video, 3, 3));
    QVERIFY(MakeClip(m_audio, 0, 2));
    QVERIFY(MakeClip(m_silent, 2, 0));
    // Made once here; init passes it to StartFresh before each test.
    QDir(m_dir.path()).mkpath("data");
}

void TestMainWindow::init()
{
    // Settings start fresh before the window is built, so every test begins from the installation
    // defaults checked in everyControlOfTheWindowByItsId.
    StartFresh(m_dir.filePath("data"));
    m_desktop = RecordDesktop();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
}

void TestMainWindow::cleanup()
{
    // The window goes before the backend is cleared, so its teardown runs while the test's backend
    // is still installed.
    m_dlg.reset();
    SetSystemBackend(nullptr);
}

void TestMainWindow::everyControlOfTheWindowByItsId()
{
    QCOMPARE(window().windowTitle(), QString("Zem Video Converter 1.0.0"));
    QVERIFY(control<CCellListCtrl>("1020"));
    // The six columns are the check box, path, length, the two times and the status that
    // addedFilesShowLengthMarksAndStatus reads.
    QCOMPARE(control<CCellListCtrl>("1020")->columnCount(), 6);

    const std::pair<const char*, const char*> buttons[] = {
        {"1001", "Add video files"},
        {"1002", "Remove video file"},
        {"1003", "Remove All"},
        {"1004", "Start video conversion"},
        {"1005", "Stop video conversion"},
        {"1008", "Select output directory"},
        {"1009", "Open output directory"},
        {"1007", "Profile Editor"},
        {"1015", "Help"},
        {"1016", "About"},
        {"1017", "Exit"},
    };
    // A button's tooltip and accessible name must be the same text, so a screen reader announces
    // what the tooltip shows. Its icon must also have loaded.
    for (const auto& [id, tip] : buttons) {
        auto* button = control<CIconButton>(id);
        QVERIFY2(button, id);
        QCOMPARE(button->toolTip(), QString(tip));
        QCOMPARE(button->accessibleName(), QString(tip));
        QVERIFY2(!button->icon().isNull(), id);
    }

    // A fresh installation: DVD format, its first profile, the program folder, the folder opened at
    // the end, the computer never powered off.
    QCOMPARE(control<QComboBox>("1018")->count(), 11);
    QCOMPARE(control<QComboBox>("1018")->currentText(), QString("To DVD/SVCD/VCD/MPEG"));
    // The Profile list is filled from the chosen format: DVD has 8 entries, and after a format
    // change formatAndProfileChoicesAreWhatExitSaves sees 22.
    QCOMPARE(control<QComboBox>("1019")->count(), 8);
    QCOMPARE(control<QComboBox>("1019")->currentText(), QString("PAL DVD Video"));
    // runProfile is the copy a conversion would use. At start it matches the DVD format's first
    // profile.
    QCOMPARE(window().runProfile().name, std::string("PAL DVD Video"));
    QCOMPARE(control<QLineEdit>("1006")->text(), QString(ZEM_TEST_BIN_DIR));
    // Read-only, yet enabled: a keyboard user reaches it with Tab and can copy the folder.
    QVERIFY(control<QLineEdit>("1006")->isReadOnly());
    QVERIFY(control<QLineEdit>("1006")->isEnabled());
    QVERIFY(control<QLineEdit>("1006")->focusPolicy() & Qt::TabFocus);
    QCOMPARE(window().destPath(), std::string(ZEM_TEST_BIN_DIR));
    QCOMPARE(control<QCheckBox>("1011")->text(), QString("Open Output Directory after finished"));
    QCOMPARE(control<QCheckBox>("1012")->text(), QString("Shutdown PC after finished"));
    QVERIFY(control<QCheckBox>("1011")->isChecked());
    QVERIFY(!control<QCheckBox>("1012")->isChecked());

    // Idle: everything usable but Stop.
    for (const char* id : {"1001", "1002", "1003", "1004", "1007", "1017", "1008", "1009", "1015", "1016"})
        QVERIFY2(control<QWidget>(id)->isEnabled(), id);
    QVERIFY(!control<QWidget>("1005")->isEnabled());
    // EnableControls(false) is the running layout. The commands that change the list or the
    // choices are locked. Stop, the folder buttons, help, About, the two check boxes and the list
    // stay usable.
    window().EnableControls(false);
    for (const char* id : {"1001", "1002", "1003", "1004", "1018", "1019", "1007", "1017"})
        QVERIFY2(!control<QWidget>(id)->isEnabled(), id);
    for (const char* id : {"1005", "1008", "1009", "1015", "1016", "1011", "1012", "1020"})
        QVERIFY2(control<QWidget>(id)->isEnabled(), id);
}

void TestMainWindow::menusCarryTheirItemsAndIds()
{
    // Each entry is a menu's id and its items in order, given as text and object name. In menu 153
    // the batch item is named by a word, not a number.
    const std::pair<const char*, std::vector<std::pair<const char*, const char*>>> menus[] = {
        {"145",
         {{"&Add File", "32771"},
          {"&Grap Youtube Flash", "32782"},
          {"&Batch adding files", "32788"},
          {"&Remove", "32772"},
          {"&Remove All", "32773"},
          {"&Split", "32774"}}},
        {"148", {{"&Help", "32778"}, {"&FAQ", "32776"}, {"&Codec Tools", "32789"}}},
        {"153",
         {{"&Add File", "32786"}, {"&Grap Youtube Flash", "32785"}, {"&Batch adding files", "batchFromAddMenu"}}},
    };
    for (const auto& [id, items] : menus) {
        auto* menu = control<QMenu>(id);
        QVERIFY2(menu, id);
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), qsizetype(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            QCOMPARE(actions[i]->text(), QString(items[i].first));
            QCOMPARE(actions[i]->objectName(), QString(items[i].second));
        }
    }

    // The buttons open their menus; the list's menu opens on a right click.
    QTest::mouseClick(control<QWidget>("1001"), Qt::LeftButton);
    // QTRY_VERIFY keeps processing events until the menu shows, since a popup opened by a click
    // can appear only after the click returns.
    QTRY_VERIFY(control<QMenu>("153")->isVisible());
    control<QMenu>("153")->hide();
    QTest::mouseClick(control<QWidget>("1015"), Qt::LeftButton);
    QTRY_VERIFY(control<QMenu>("148")->isVisible());
    control<QMenu>("148")->hide();
    // Sends the signal a right click emits when the list uses a custom context menu, with a point
    // inside the list.
    emit window().list()->customContextMenuRequested(QPoint(5, 5));
    QTRY_VERIFY(control<QMenu>("145")->isVisible());
    control<QMenu>("145")->hide();
}

void TestMainWindow::iconsAreDrawable()
{
    const QDir icons(QString(ZEM_TEST_BIN_DIR) + "icons");
    const char* files[] = {"add.svg",         "remove.svg",        "remove_all.svg", "start.svg",
                           "stop.svg",        "help.svg",          "about.svg",      "exit.svg",
                           "folder_open.svg", "folder_select.svg", "app.svg",        "profile_editor.svg"};
    for (const char* file : files) {
        // Each icon is parsed straight from the installed icons folder, so a file that is missing
        // or unparsable fails here with its name.
        QSvgRenderer renderer(icons.filePath(file));
        QVERIFY2(renderer.isValid(), file);
    }
}

void TestMainWindow::addFileFilterKeepsTextsAndParsablePatterns()
{
    // Each entry: the program's own text, then the patterns in the group the dialog reads (the last
    // parenthesised one, blank-separated) and hides; "*.*" is every file, with or without a dot.
    const QStringList entries = AddFileFilter().split(";;");
    const QStringList expected = {"All files (*.*) (*)",
                                  "AVI Files (*.avi) (*.avi)",
                                  "Mpeg files (*.mpg, *.mpeg) (*.mpg *.mpeg)",
                                  "Windows Media files (*.wmv, *.wma, *.asf) (*.wmv *.wma *.asf)",
                                  "Quick Time Files (*.mov, *.qt) (*.mov *.qt)",
                                  "Real Media Files (*.rm, *.rmvb) (*.rm *.rmvb)",
                                  "Flash File(*.flv,*.swf) (*.flv *.swf)",
                                  "MP4(*.mp4,*.m4v) (*.mp4 *.m4v)",
                                  "3GP(*.3gp,*.3gp2) (*.3gp *.3gp2)"};
    // Comparing whole lists also checks the order and the count: nine entries, with "All files"
    // first.
    QCOMPARE(entries, expected);
}

void TestMainWindow::addedFilesShowLengthMarksAndStatus()
{
    addFiles({m_video, m_audio, m_silent});
    QCOMPARE(window().rowCount(), 3);
    // Three playable clips give no message at all.
    QVERIFY(MessageBox::history().empty());

    // The stored length carries the probe's extra second, and the list shows it.
    struct Expected
    {
        QString path;
        QString length;
    } expected[] = {{m_video, "00:00:04"}, {m_audio, QString()}, {m_silent, "00:00:03"}};
    // The encoder's information mode decides how it counts the mp3's padding; 2 s + 1 at least.
    QVERIFY(window().item(1).source.audioDuration >= 3.0);
    // Truncating the probed value keeps this check independent of the exact padding. For example,
    // 3.4 s becomes 3 and is shown as 00:00:03.
    expected[1].length =
        QString::fromStdString(FormatHms(static_cast<long long>(window().item(1).source.audioDuration)));
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(window().list()->GetCheckState(row, 0), 1);
        // Column 1 prefixes the path with a blank.
        QCOMPARE(cell(row, 1), " " + expected[row].path);
        QCOMPARE(cell(row, 2), expected[row].length);
        QCOMPARE(cell(row, 3), QString("00:00:00"));
        // Column 4 equals the length, while column 3 starts at zero.
        QCOMPARE(cell(row, 4), expected[row].length);
        QCOMPARE(cell(row, 5), QString("Ready"));
        QCOMPARE(QString::fromStdString(window().item(row).srcPath), expected[row].path);
        QCOMPARE(window().item(row).done, 0);
    }
    // An audio file takes its length from the audio; a video file copies its video length there.
    QCOMPARE(window().item(1).hasVideo, 0);
    QCOMPARE(window().item(1).probedByDetector, 0);
    // For the video clip, the audio length is a copy of its video length, as the comment above
    // says.
    QCOMPARE(window().item(0).source.audioDuration, window().item(0).source.duration);
    // The last file added is the one selected row, so Remove and Split act on the row that looks chosen.
    QCOMPARE(window().list()->selectionModel()->selectedRows().size(), 1);
    // Row 2 is m_silent, the last of the three paths passed.
    QCOMPARE(window().list()->GetFirstSelectedRow(), 2);
}

void TestMainWindow::unsupportedFileStopsAddingAndOpensCodecPage()
{
    // An audio stream the probe finds but cannot measure (no samples): the codec advice and the codec
    // tools page.
    const QString broken = m_dir.filePath("broken.wav");
    QProcess ffmpeg;
    // "-frames:a 0" writes a WAV header with no samples, giving an audio stream that has no
    // measurable length. ffmpeg must be on the path and must exit with 0 within 60 s.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-frames:a", "0", "-c:a",
                            "pcm_s16le", broken});
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    addFiles({m_video, m_silent, broken, m_audio, m_video});
    // Adding stops at the broken file: m_video and m_silent become rows 0 and 1, and m_audio and
    // the second m_video are never tried.
    QCOMPARE(window().rowCount(), 2);
    // No record is left behind at the slot the broken file would have used.
    QCOMPARE(window().item(2), MediaItem{});
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().front();
    QCOMPARE(shown.caption, QString("Warning"));
    QCOMPARE(shown.text, broken +
                             " include unsupport codec,Please download and install the following codec to retry it "
                             "again, if any problems,please report it to " +
                             QString::fromStdString(SupportEmail()) + ".");
    // The codec advice opens the tools page once, and opens nothing else.
    QCOMPARE(m_desktop->openedCopy(), std::vector<std::string>{ToolsPageAddress()});
}

void TestMainWindow::fileWithoutMediaIsNamedAsSuchWithoutCodecAdvice()
{
    // Neither a text file nor a missing one has a codec to install.
    const QString text = m_dir.filePath("notes.txt");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a video\n");
    f.close();
    // gone.avi is never created, so this case covers a path that does not exist.
    const QString missing = m_dir.filePath("gone.avi");

    for (const QString& path : {text, missing}) {
        // The history is cleared each round, so a size of 1 counts only this round's message.
        MessageBox::clearHistory();
        // Each round adds m_silent, then stops at the bad path, so m_video never gets in; two
        // rounds leave two rows.
        addFiles({m_silent, path, m_video});
        QCOMPARE(MessageBox::history().size(), std::size_t(1));
        const QString shown = MessageBox::history().front().text;
        QVERIFY2(shown.startsWith(path), qPrintable(shown));
        QVERIFY2(!shown.contains("codec"), qPrintable(shown));
        QCOMPARE(MessageBox::history().front().caption, QString("Warning"));
    }
    // After the loop, the message is the one for the missing file.
    QVERIFY(MessageBox::history().front().text.contains("not exist"));
    QCOMPARE(window().rowCount(), 2); // the file before each, not the one after
    // Neither case opens the codec tools page.
    QVERIFY(m_desktop->openedCopy().empty());
}

void TestMainWindow::listHoldsAtMostEightyFiles()
{
    QStringList many;
    // The same path 79 times: duplicates are accepted, and each becomes its own row.
    for (int i = 0; i < 79; ++i)
        many << m_silent;
    addFiles(many);
    QCOMPARE(window().rowCount(), 79);
    QVERIFY(MessageBox::history().empty());

    // Only one free slot is left. m_video fills it as row 79, and the first file that does not fit
    // stops adding with one Info message, so m_audio and m_silent are dropped.
    addFiles({m_video, m_audio, m_silent});
    QCOMPARE(window().rowCount(), 80);
    QCOMPARE(QString::fromStdString(window().item(79).srcPath), m_video);
    QCOMPARE(CountShown("The Max media file count over !"), 1);
    QCOMPARE(MessageBox::history().back().caption, QString("Info"));

    // The grab command refuses at once too.
    window().findChild<QAction*>("32785")->trigger();
    // The grab command shows the same message without adding anything.
    QCOMPARE(CountShown("The Max media file count over !"), 2);
}

void TestMainWindow::removeShiftsRecordsAndSelectsFirstRow()
{
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        const QString copy = m_dir.filePath(QString("row%1.avi").arg(i));
        // QFile::copy fails when the target exists, so copies left by an earlier run are removed
        // first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_silent, copy));
        names << copy;
    }
    addFiles(names);
    QCOMPARE(window().rowCount(), 5);

    // Adding left the last row selected, so the selection is cleared before row 2 alone is chosen.
    window().list()->clearSelection();
    window().list()->SelectRow(2);
    QTest::mouseClick(control<QWidget>("1002"), Qt::LeftButton);
    QCOMPARE(window().rowCount(), 4);
    const int kept[] = {0, 1, 3, 4};
    for (int row = 0; row < 4; ++row) {
        // Each remaining row keeps its file both in the list and in the record at the same index:
        // rows 3 and 4 move up to 2 and 3.
        QCOMPARE(cell(row, 1), " " + names[kept[row]]);
        QCOMPARE(QString::fromStdString(window().item(row).srcPath), names[kept[row]]);
    }
    QCOMPARE(window().list()->GetFirstSelectedRow(), 0);
    // After Remove, only the first row is selected.
    QVERIFY(!window().list()->selectionModel()->isRowSelected(1, {}));

    window().list()->clearSelection();
    window().findChild<QAction*>("32772")->trigger();
    // With rows but no selection, Remove keeps every row and explains why in an Info box.
    QCOMPARE(window().rowCount(), 4);
    QCOMPARE(MessageBox::history().back().text, QString("There is not selected media file "));
    QCOMPARE(MessageBox::history().back().caption, QString("Info"));
}

void TestMainWindow::removeAllEmptiesListAndRecords()
{
    addFiles({m_video, m_audio});
    QTest::mouseClick(control<QWidget>("1003"), Qt::LeftButton);
    QCOMPARE(window().rowCount(), 0);
    // Records past the last row are reset to a default MediaItem, not just hidden.
    QCOMPARE(window().item(0), MediaItem{});
    QCOMPARE(window().item(1), MediaItem{});
    // With no rows, Remove and Remove All do nothing and say nothing.
    window().findChild<QAction*>("32772")->trigger();
    window().findChild<QAction*>("32773")->trigger();
    // This silence only holds for an empty list; the Remove call above warned while rows remained.
    QVERIFY(MessageBox::history().empty());
}

void TestMainWindow::formatAndProfileChoicesAreWhatExitSaves()
{
    auto* format = control<QComboBox>("1018");
    auto* profile = control<QComboBox>("1019");
    // Focus goes to the combo so the key press reaches it. Down moves from the DVD format at index
    // 4 to index 5.
    format->setFocus();
    QTest::keyClick(format, Qt::Key_Down); // "To iPod/iPhone/AppleTV"
    QCOMPARE(format->currentIndex(), 5);
    // The format change refills Profile with 22 entries and puts the first of them in front.
    QCOMPARE(profile->count(), 22);
    QCOMPARE(profile->currentIndex(), 0);
    QCOMPARE(window().selection().OutFMT, 5);
    QCOMPARE(window().selection().Profile, 0);
    QCOMPARE(window().currentProfile().name, std::string("iPod Classic(Excelent Quality)"));

    // Only the last move, from row 9 to row 10, is made by key, the same way the format change
    // above was made.
    profile->setCurrentIndex(9);
    QTest::keyClick(profile, Qt::Key_Down); // row 10 "iPod touch(Wide Screen)"
    QCOMPARE(window().selection().Profile, 10);
    QCOMPARE(window().runProfile().name, std::string("iPod touch(Wide Screen)"));
    // The run's copy takes the chosen profile's values, here its frame size.
    QCOMPARE(window().runProfile().frameSize, std::string("720x406"));

    // The next folder dialog returns this path, and the Select output directory button takes it.
    FileDialog::setNextDirectory(m_dir.filePath("out"));
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>("1012"), Qt::LeftButton);
    QVERIFY(control<QCheckBox>("1012")->isChecked());
    auto* jobs = control<QSpinBox>("filesAtOnce");
    // The spin box shows Auto before any count is set.
    QCOMPARE(jobs->text(), QString("Auto"));
    jobs->setValue(3);

    // Choosing writes nothing; only Exit saves.
    QVERIFY(settingsText().isEmpty());
    QTest::mouseClick(control<QWidget>("1017"), Qt::LeftButton);
    QCOMPARE(window().result(), int(QDialog::Accepted));
    const QString ini = settingsText();
    QVERIFY2(ini.contains("OutFMT=5"), qPrintable(ini));
    QVERIFY(ini.contains("Profile=10"));
    QVERIFY(ini.contains("AutoOpen=1"));
    QVERIFY(ini.contains("AutoShutDown=1"));
    QVERIFY(ini.contains("Jobs=3"));
    // The folder is saved with the trailing slash the window added to it.
    QVERIFY(ini.contains("DIR=" + m_dir.filePath("out") + "/"));

    // The next start rebuilds the same choice from the file.
    LoadSettings();
    CZemVideoConverterDlg again;
    QCOMPARE(again.findChild<QComboBox*>("1019")->currentText(), QString("iPod touch(Wide Screen)"));
    QCOMPARE(again.destPath(), (m_dir.filePath("out") + "/").toStdString());
    QVERIFY(again.findChild<QCheckBox*>("1012")->isChecked());
    QCOMPARE(again.findChild<QSpinBox*>("filesAtOnce")->value(), 3);
}

void TestMainWindow::exitSaysWhenTheSettingsCannotBeSaved()
{
    const QString ini = QString::fromStdString(SettingsFilePath());
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Options]\nAutoOpen=1\n");
    file.close();
    // A read-only settings file makes the save at Exit fail with a system error.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QTest::mouseClick(control<QCheckBox>("1012"), Qt::LeftButton);
    QTest::mouseClick(control<QWidget>("1017"), Qt::LeftButton);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    // The error text gives the file's path and the system's reason after a colon.
    QCOMPARE(MessageBox::history().back().text, "The settings could not be saved.\n" + ini + ": Permission denied");
    QCOMPARE(MessageBox::history().back().caption, QString("Error"));
    // Exit still closes the window with Accepted when saving fails, and the file keeps its
    // previous content.
    QCOMPARE(window().result(), int(QDialog::Accepted));
    QCOMPARE(settingsText(), QString("[Options]\nAutoOpen=1\n"));
    // Gives the owner write permission back, which the read-only setup above took away.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void TestMainWindow::exitSaysWhenTheDestinationIsTooLongToKeep()
{
    // 600 bytes of folder names: more than the settings file keeps.
    const QString kept = m_dir.filePath("kept") + "/";
    QString longFolder = m_dir.filePath("long");
    // Each round appends 201 bytes until the path passes 600. For example, a 30-byte start grows
    // 30, 231, 432, 633 and then stops.
    while (longFolder.toUtf8().size() <= 600)
        longFolder += "/" + QString(200, 'd');
    QVERIFY(QDir().mkpath(longFolder));
    QFile file(QString::fromStdString(SettingsFilePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[Options]\nDIR=" + kept).toUtf8());
    file.close();
    // The window is rebuilt after loading, so its starting destination is the kept folder.
    LoadSettings();
    m_dlg.reset();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
    FileDialog::setNextDirectory(longFolder);
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    QCOMPARE(window().destPath(), (longFolder + "/").toStdString());

    QTest::mouseClick(control<QWidget>("1017"), Qt::LeftButton);
    QCOMPARE(window().result(), int(QDialog::Accepted));
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    const auto& shown = MessageBox::history().back();
    QCOMPARE(shown.caption, QString("Warning"));
    // The count is one more than the folder's bytes because the destination carries the added
    // trailing slash.
    QVERIFY2(shown.text.startsWith("The destination folder is not kept for the next start: its path has " +
                                   QString::number(longFolder.toUtf8().size() + 1) + " bytes") &&
                 shown.text.endsWith("The next start uses " + kept),
             qPrintable(shown.text));
    // The previously saved folder stays in the file, ending its line.
    QVERIFY(settingsText().contains("DIR=" + kept + "\n"));
}

void TestMainWindow::destinationFromSettingsGetsItsTrailingSlash()
{
    QFile file(QString::fromStdString(SettingsFilePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The saved folder has no trailing slash. Both the window's destination and its text box gain
    // one when the window is built.
    file.write(("[Options]\nDIR=" + m_dir.filePath("out")).toUtf8());
    file.close();
    LoadSettings();
    CZemVideoConverterDlg again;
    QCOMPARE(again.destPath(), (m_dir.filePath("out") + "/").toStdString());
    QCOMPARE(again.findChild<QLineEdit*>("1006")->text(), m_dir.filePath("out") + "/");
}

void TestMainWindow::enterOnFocusedButtonPressesIt()
{
    control<QWidget>("1004")->setFocus();
    // Return on the focused Start button presses it, rather than closing the dialog, and Start
    // warns once because the list is empty.
    QTest::keyClick(control<QWidget>("1004"), Qt::Key_Return);
    QVERIFY(window().isVisible());
    QCOMPARE(CountShown("There is no selected file in list! "), 1);
}

void TestMainWindow::tabOrderFollowsTheArrangement()
{
    const QStringList expected{"1020", "1001", "1002", "1003", "1004", "1006", "1008", "1009",
                               "1018", "1019", "1007", "1015", "1016", "1017", "1011", "1012"};
    // Rows are added so the list has cells that Tab could move through.
    addFiles({m_silent, m_video}); // Tab leaves the list even when it has cells to move through
    QStringList order;
    // The walk starts at the list, the first stop of the expected order.
    window().list()->setFocus();
    for (int i = 0; i < expected.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        // "(none)" is recorded when nothing has focus, and Tab then goes to the dialog, so the
        // walk goes on and the mismatch shows in the comparison.
        order << (focused ? focused->objectName() : QString("(none)"));
        QTest::keyClick(focused ? focused : m_dlg.get(), Qt::Key_Tab);
    }
    QCOMPARE(order, expected);
    // Stop (disabled while idle) is skipped; the read-only destination is a stop, to read and copy.
}

void TestMainWindow::startWithoutCheckedRowWarns()
{
    addFiles({m_silent, m_video});
    // Both rows are unchecked, so there are rows but none to convert.
    window().list()->SetCheckState(0, 0, 0);
    window().list()->SetCheckState(1, 0, 0);
    QTest::mouseClick(control<QWidget>("1004"), Qt::LeftButton);
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().back().caption, QString("Warning"));
    QCOMPARE(MessageBox::history().back().icon, QMessageBox::Warning);
    QCOMPARE(MessageBox::history().back().text, QString("There is no selected file in list! "));
    // After the warning the window stays idle: Start remains usable and Stop stays disabled.
    QVERIFY(!window().isRunning());
    QVERIFY(control<QWidget>("1004")->isEnabled());
    QVERIFY(!control<QWidget>("1005")->isEnabled());
}

void TestMainWindow::closeEndsTheIdleWindowEvenWithACheckedRowWaiting()
{
    // Closing means quitting: no minimised window is left behind, and nothing is saved or asked.
    addFiles({m_silent});
    // close() is the title bar's close, not the Exit button, so nothing runs the save that Exit
    // does.
    window().close();
    QTRY_VERIFY(!window().isVisible());
    QVERIFY(!window().isMinimized());
    // Closing ends the dialog with Rejected, while Exit gives Accepted.
    QCOMPARE(window().result(), int(QDialog::Rejected));
    QVERIFY(settingsText().isEmpty());
    QVERIFY(MessageBox::history().empty());
}

void TestMainWindow::selectOutputFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a chosen folder gets a trailing slash") << "/tmp/Video"
                                                           << "/tmp/Video/";
    QTest::newRow("the root keeps its single slash") << "/"
                                                     << "/";
    QTest::newRow("a folder already ending in a slash keeps one") << "/srv/out/"
                                                                  << "/srv/out/";
    QTest::newRow("a folder ending in several slashes keeps one") << "/srv/out//"
                                                                  << "/srv/out/";
    // An empty choice stands for cancelling the folder dialog, which leaves the default program
    // folder in place.
    QTest::newRow("cancelling keeps the destination") << "" << ZEM_TEST_BIN_DIR;
}

void TestMainWindow::selectOutputFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    FileDialog::setNextDirectory(chosen);
    QTest::mouseClick(control<QWidget>("1008"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(window().destPath()), expected);
    // The text box shows the same value as destPath.
    QCOMPARE(control<QLineEdit>("1006")->text(), expected);
}

void TestMainWindow::helpCommandsOpenTheirPages()
{
    window().findChild<QAction*>("32778")->trigger();
    window().findChild<QAction*>("32776")->trigger();
    window().findChild<QAction*>("32789")->trigger();
    QTest::mouseClick(control<QWidget>("1009"), Qt::LeftButton);
    // F1 opens the same local help page as the Help menu item.
    QTest::keyClick(m_dlg.get(), Qt::Key_F1);
    const std::string help = "file://" + std::string(ZEM_TEST_BIN_DIR) + "help.html";
    // Each command opens one address, in the order triggered. Opening the output folder passes the
    // folder path as it is.
    const std::vector<std::string> expected{help, FaqPageAddress(), ToolsPageAddress(), ZEM_TEST_BIN_DIR, help};
    QCOMPARE(m_desktop->openedCopy(), expected);
}

void TestMainWindow::aboutBoxShowsProductAndLinks()
{
    QString caption, name;
    std::vector<std::pair<QString, QString>> links;
    // The callback has to be registered before the About click, because the About box runs modally
    // and the click returns only once it is closed.
    WhenModalOpens(
        [&](QDialog* about) {
            caption = about->windowTitle();
            name = about->findChild<QLabel*>("1026")->text();
            for (const char* id : {"1028", "1029", "1030"}) {
                auto* link = about->findChild<CLinkLabel*>(id);
                links.emplace_back(link->text(), link->GetAddress());
            }
            // A click opens the page through the desktop.
            QTest::mouseClick(about->findChild<CLinkLabel*>("1030"), Qt::LeftButton);
            about->accept();
        },
        m_dlg.get());
    QTest::mouseClick(control<QWidget>("1016"), Qt::LeftButton);
    // The About caption writes the version with a "V", unlike the main window title.
    QCOMPARE(caption, QString("Zem Video Converter V1.0.0"));
    QCOMPARE(name, caption);
    const std::vector<std::pair<QString, QString>> expected{
        {"Zem Software Homepage", QString::fromStdString(HomePageAddress())},
        {"Zem Support", QString::fromStdString(SupportPageAddress())},
        {"Zem Online FAQ", QString::fromStdString(FaqPageAddress())},
    };
    QCOMPARE(links, expected);
    // Only the FAQ link was clicked, so only its page was opened.
    QCOMPARE(m_desktop->openedCopy(), std::vector<std::string>{FaqPageAddress()});
}

void TestMainWindow::aboutLinkThatCannotOpenIsReportedNotVisited()
{
    m_desktop->openFails = true; // and the browser fallback finds no browser either
    bool failedVisited = true;
    bool openedVisited = false;
    WhenModalOpens(
        [&](QDialog* about) {
            auto* home = about->findChild<CLinkLabel*>("1028");
            QTest::mouseClick(home, Qt::LeftButton);
            // Read right after the click: a link whose page failed to open stays unvisited.
            failedVisited = home->IsVisited();
            {
                // m_desktop->mutex guards openFails, which is changed here while the About box is
                // open.
                std::lock_guard lock(m_desktop->mutex);
                m_desktop->openFails = false;
            }
            auto* support = about->findChild<CLinkLabel*>("1029");
            QTest::mouseClick(support, Qt::LeftButton);
            openedVisited = support->IsVisited();
            about->accept();
        },
        m_dlg.get());
    QTest::mouseClick(control<QWidget>("1016"), Qt::LeftButton);
    QVERIFY(!failedVisited);
    QVERIFY(openedVisited);
    // Only the failed link produced a message; the one that opened showed nothing.
    QCOMPARE(MessageBox::history().size(), std::size_t(1));
    QCOMPARE(MessageBox::history().front().caption, QString("Warning"));
    QCOMPARE(MessageBox::history().front().icon, QMessageBox::Warning);
    QCOMPARE(MessageBox::history().front().text,
             QString("Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename "
                     "extension."));
}

void TestMainWindow::downloadFolderGoesWithTheWindow()
{
    // The YT folder inside the data folder gets a nested subfolder holding a file.
    const QString yt = QString::fromStdString(DataFolder()) + "YT";
    QVERIFY(QDir().mkpath(yt + "/sub"));
    QFile f(yt + "/sub/YoutubeFlash_1.flv");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    m_dlg.reset();
    // Destroying the window removes the whole YT tree, including the subfolder and the file.
    QVERIFY(!QFileInfo::exists(yt));
}

namespace {

// Picks `text` in one of the editor's lists as a user would (the list reports the choice).
void choose(QDialog* editor, const char* id, const QString& text)
{
    auto* combo = editor->findChild<QComboBox*>(id);
    // A missing text makes index -1, which fails here with that text before the combo is touched.
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, since Qt sends that signal only for user
    // picks. Emitting it gives the editor the signal a user's choice would.
    emit combo->activated(index);
}

void press(QDialog* editor, const char* id)
{
    QTest::mouseClick(editor->findChild<QPushButton*>(id), Qt::LeftButton);
}

} // namespace

void TestMainWindow::profileEditorResultIsApplied()
{
    // These snapshots are the baseline the first two rounds must leave untouched.
    const OutputProfile palDvd = window().currentProfile();
    const ProfileSelection stored = window().selection();
    auto* profileCombo = control<QComboBox>("1019");

    // Close without Save: only the run's copy takes the edit.
    WhenModalOpens(
        [](QDialog* editor) {
            // "128" is an audio bitrate, as the check below shows. 1022 is the editor's Close
            // button.
            choose(editor, "1019", "128");
            press(editor, "1022");
        },
        m_dlg.get());
    QTest::mouseClick(control<QWidget>("1007"), Qt::LeftButton);
    QCOMPARE(window().runProfile().audioBitrate, std::string("128"));
    // The run's copy keeps its profile name; only the edited field changes.
    QCOMPARE(window().runProfile().name, std::string("PAL DVD Video"));
    QCOMPARE(window().currentProfile(), palDvd);
    QCOMPARE(window().selection(), stored);
    // The stored profile, the saved selection and the Profile combo all stay as they were.
    QCOMPARE(profileCombo->currentIndex(), 0);

    // Esc: nothing is applied.
    const OutputProfile edited = window().runProfile();
    WhenModalOpens(
        [](QDialog* editor) {
            choose(editor, "1011", "ntsc-dvd");
            // Esc closes the editor without Save or Close.
            QTest::keyClick(editor, Qt::Key_Escape);
        },
        m_dlg.get());
    QTest::mouseClick(control<QWidget>("1007"), Qt::LeftButton);
    QCOMPARE(window().runProfile(), edited);
    QCOMPARE(window().selection(), stored);

    // Save, then Close: the codec choice loaded the NTSC row, which becomes the current profile, the
    // stored selection and the Profile combo's row, without a combo notification resetting it.
    WhenModalOpens(
        [](QDialog* editor) {
            choose(editor, "1011", "ntsc-dvd");
            // 1021 saves before 1022 closes.
            press(editor, "1021");
            press(editor, "1022");
        },
        m_dlg.get());
    QTest::mouseClick(control<QWidget>("1007"), Qt::LeftButton);
    QCOMPARE(window().currentProfile().name, std::string("NTSC DVD Video"));
    QCOMPARE(window().runProfile(), window().currentProfile());
    // OutFMT 4 is the DVD format the window started with; the NTSC DVD entry is its row 1.
    QCOMPARE(window().selection().OutFMT, 4);
    QCOMPARE(window().selection().Profile, 1);
    QCOMPARE(profileCombo->currentIndex(), 1);

    // What Exit saves is that selection.
    QTest::mouseClick(control<QWidget>("1017"), Qt::LeftButton);
    // The setting Exit saves is the profile row the editor's save chose.
    QVERIFY(settingsText().contains("Profile=1"));
}

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
