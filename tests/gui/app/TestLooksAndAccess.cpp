// How the main window and its small dialogs look and read under the skin, on a 1280x720 screen at
// twice the scale: a readable highlight in the drop-down lists, keyboard focus that shows, a window
// that fits the screen, the real file dialog that Add File opens, and what a screen reader hears of
// About, the profile editor's lists and the download window.

#include "TestSupport.h"

#include "app/CAboutDlg.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/Skin.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "controls/CLinkLabel.h"
#include "download/CYTDLDlg.h"
#include "download/CYTUrlDlg.h"
#include "mediatools/CBatchDlg.h"
#include "profiles/CEditorDlg.h"
#include "profiles/ProfileTable.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTreeView>

#include <map>
#include <memory>

namespace {

// Relative luminance of an opaque colour from 0 for black to 1 for white: each channel is scaled
// to 0..1, made linear, and the three are weighted, with green counting most; alpha is ignored.
double luminance(QRgb c)
{
    // Turns one 0..255 channel value into linear light: 255 gives s = 1 and then 1.0, 0 gives 0,
    // and values at or below 0.03928 (about 10 of 255) take the straight division instead of the
    // power curve.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The contrast between the commonest colour of `image` (its background) and the colour furthest
// from it (its text), as the ratio web guidelines use: 1 for none, 21 for black on white.
double textContrast(const QImage& image)
{
    // Counts every pixel by colour; the alpha byte is forced to opaque so pixels that differ only
    // in alpha count as one colour.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    // With an empty image nothing is counted, background stays 0, and the loop below leaves the
    // result at 1.
    QRgb background = 0;
    int most = 0;
    // Only a strictly greater count replaces the leader, and the map runs in ascending colour
    // value, so of two equally common colours the lower value is the background.
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    // Each colour is compared with the background as (lighter + 0.05) / (darker + 0.05): white on
    // black gives 1.05 / 0.05 = 21, and the background against itself gives 1.
    const double lb = luminance(background);
    // Starting at 1 keeps the result at or above 1 even for a one-colour image.
    double best = 1.0;
    for (const auto& [colour, n] : counts) {
        const double lc = luminance(colour);
        best = std::max(best, (std::max(lb, lc) + 0.05) / (std::min(lb, lc) + 0.05));
    }
    return best;
}

} // namespace

// Each test gets a new skinned main window from init, and cleanup destroys it, so no test sees
// another's focus, popups or added rows.
class TestLooksAndAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void highlightedListEntryIsReadable_data();
    void highlightedListEntryIsReadable();
    void keyboardFocusShows();
    void windowFitsA720pScreenAtTwiceTheScale();
    void destinationIsReadOnlyYetReachable();
    void addFileOpensTheFileDialogWithItsCaptionFolderAndFilters();
    void aboutLinksAreLinksAndTheLogoHasAName();
    void profileEditorListsAreNamedByTheirLabels();
    void downloadWindowNamesItsBarAndOffersCancel();
    void everyControlOfTheSmallWindowsHasAName_data();
    void everyControlOfTheSmallWindowsHasAName();

private:
    // Dereferences m_dlg, so it is usable only between init and cleanup.
    CZemVideoConverterDlg& window() { return *m_dlg; }
    // Looks a child up by its object name; null when there is none, which the callers check.
    template <typename T> T* control(const char* id) { return m_dlg->findChild<T*>(id); }
    void newSkinnedWindow()
    {
        // A failing QVERIFY here returns only from this helper; the test that called it goes on
        // and meets the null or unshown window.
        QVERIFY(SkinLoadFile(QString(ZEM_TEST_BIN_DIR) + "corona.smf"));
        QVERIFY(SkinSelectDialog("Dialog"));
        m_dlg = std::make_unique<CZemVideoConverterDlg>(); // built under the skin, as at start-up
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QApplication::setActiveWindow(m_dlg.get());
    }

    QTemporaryDir m_dir;
    QString m_clip;
    // Replaced in every init; the About test reads from it which addresses a link press passed to
    // the desktop.
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestLooksAndAccess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("data"));
    QVERIFY(QDir(m_dir.path()).mkpath("clips"));
    // The clip and its dotless copy live in clips, the folder the Add File test makes current,
    // apart from data.
    m_clip = m_dir.filePath("clips/clip.mp4");
    QVERIFY(MakeClip(m_clip, 1, 1));
    QVERIFY(QFile::copy(m_clip, m_dir.filePath("clips/clip-without-dot")));
    // Everything below assumes the scale that main sets up; without it the whole run stops here.
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
}

void TestLooksAndAccess::init()
{
    // Each test starts from an emptied data folder, so settings and lists written by one test do
    // not reach the next.
    StartFresh(m_dir.filePath("data"));
    m_desktop = RecordDesktop();
    newSkinnedWindow();
}

void TestLooksAndAccess::cleanup()
{
    // The window goes first, then the system backend is cleared and the skin released, the reverse
    // of the order they were set up in.
    m_dlg.reset();
    SetSystemBackend(nullptr);
    SkinRelease();
}

void TestLooksAndAccess::highlightedListEntryIsReadable_data()
{
    QTest::addColumn<QString>("id");
    // Both rows name a drop-down of the main window by its object name; the row title is the
    // list's label.
    QTest::newRow("Output Format") << "1018";
    QTest::newRow("Profile") << "1019";
}

void TestLooksAndAccess::highlightedListEntryIsReadable()
{
    QFETCH(QString, id);
    auto* combo = m_dlg->findChild<QComboBox*>(id);
    QVERIFY(combo);
    combo->setFocus();
    // The popup opens with an entry current; that entry is drawn highlighted, and only its
    // rectangle is grabbed from the viewport.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    const QModelIndex current = view->currentIndex();
    QVERIFY(current.isValid());
    const QRect entry = view->visualRect(current);
    const QImage highlighted = view->viewport()->grab(entry).toImage();
    // Closed before the check so a failing contrast does not leave the popup open over the next
    // test.
    combo->hidePopup();
    const double contrast = textContrast(highlighted);
    // The threshold of 4.5:1 is the ratio asked of ordinary text; for example grey text on a
    // mid-blue highlight that measures 3.2:1 fails and prints its ratio.
    QVERIFY2(contrast >= 4.5, qPrintable(QString("contrast %1:1").arg(contrast)));
}

void TestLooksAndAccess::keyboardFocusShows()
{
    QWidget* elsewhere = window().list();
    // The ids cover the buttons and both drop-downs; each is grabbed once without and once with
    // focus.
    const char* ids[] = {"1001", "1002", "1003", "1004", "1008", "1009", "1007", "1015", "1016", "1017", "1018",
                         "1019"};
    for (const char* id : ids) {
        auto* w = control<QWidget>(id);
        QVERIFY2(w, id);
        // Focus goes back to the list before every grab, so the picture without focus never shows
        // a focus mark left over from the previous control.
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        const QImage without = w->grab().toImage();
        // TabFocusReason makes this count as keyboard focus; a style may draw its focus frame only
        // for that reason.
        w->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY2(w->hasFocus(), id);
        const QImage with = w->grab().toImage();
        QVERIFY2(with != without, qPrintable(QString("%1 looks the same with keyboard focus").arg(id)));
    }
}

void TestLooksAndAccess::windowFitsA720pScreenAtTwiceTheScale()
{
    // The screen is 1280x720 device pixels at a scale of 2: 640x360 for the window's own sizes.
    QScreen* screen = window().screen();
    // The logical size times the ratio must give the device size: 640x360 at a scale of 2.
    QCOMPARE(screen->geometry().size() * screen->devicePixelRatio(), QSize(1280, 720));
    const QRect room = screen->availableGeometry();
    // A window manager's title bar and borders take their share of the height too.
    const QSize frame(8, 32);
    const QSize least = window().minimumSizeHint().expandedTo(window().minimumSize());
    QVERIFY2(least.width() + frame.width() <= room.width() && least.height() + frame.height() <= room.height(),
             qPrintable(QString("least %1x%2 on a screen of %3x%4")
                            .arg(least.width())
                            .arg(least.height())
                            .arg(room.width())
                            .arg(room.height())));
    // Checks the placed frame, not only the least size: a window that could fit but opens larger
    // or off-screen still fails.
    QVERIFY2(room.contains(window().frameGeometry()),
             qPrintable(QString("window %1x%2 on a screen of %3x%4")
                            .arg(window().frameGeometry().width())
                            .arg(window().frameGeometry().height())
                            .arg(room.width())
                            .arg(room.height())));
    // Every control is still inside the window at that size.
    for (QWidget* w : window().findChildren<QWidget*>()) {
        // Only visible direct children of the window are measured; controls nested in them are
        // not.
        if (!w->isVisible() || w->parentWidget() != m_dlg.get())
            continue;
        QVERIFY2(window().rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
}

void TestLooksAndAccess::destinationIsReadOnlyYetReachable()
{
    auto* dest = control<QLineEdit>("1006");
    QVERIFY(dest->isEnabled());
    QVERIFY(dest->isReadOnly());
    // Tab from the list reaches it after the button column, and a screen reader reads its text.
    bool reached = false;
    window().list()->setFocus();
    QTRY_VERIFY(window().list()->hasFocus());
    // At most ten Tab presses from the list; if the field is further away, or left out of the tab
    // chain, reached stays false.
    for (int i = 0; i < 10 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == dest;
    }
    QVERIFY(reached);
    // Typing into the read-only field must leave its text as it was.
    QTest::keyClicks(dest, "x");
    QCOMPARE(dest->text(), QString(ZEM_TEST_BIN_DIR));
    // Selecting is still allowed on a read-only field, so its text can be copied.
    dest->selectAll();
    QCOMPARE(dest->selectedText(), QString(ZEM_TEST_BIN_DIR));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(dest);
    // Read-only yet not disabled: a screen reader announces the field and reads its value instead
    // of skipping it as dimmed.
    QVERIFY(a->state().readOnly);
    QVERIFY(!a->state().disabled);
    QCOMPARE(a->text(QAccessible::Value), QString(ZEM_TEST_BIN_DIR));
}

void TestLooksAndAccess::addFileOpensTheFileDialogWithItsCaptionFolderAndFilters()
{
    // No stand-in answer is queued: Add File opens Qt's own dialog, which this test uses as a user.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    // The dialog is expected to open in the current folder, so it is pointed at clips for this
    // test and restored after it.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir.filePath("clips"));
    QString caption;
    QString folder;
    QStringList filters;
    QString selectedFilter;
    QStringList shownFilters;
    // The callback runs when a modal dialog opens over the window; any dialog other than a file
    // dialog is turned away so the trigger below still returns.
    WhenModalOpens(
        [&](QDialog* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            if (!dialog) {
                d->reject();
                return;
            }
            caption = dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            // A failing check inside the callback returns only from the callback; the dialog then
            // stays open until the steps below time out, and the test fails on the compares after
            // it.
            QVERIFY(types);
            for (int i = 0; i < types->count(); ++i)
                shownFilters << types->itemText(i);
            // Under "All files (*.*)" a file without a dot in its name is listed too: click it, then
            // press Enter, as a user would.
            QAbstractItemView* view = dialog->findChild<QAbstractItemView*>("treeView");
            // The dialog shows either its detail tree or its plain list depending on its view
            // mode; whichever is visible holds the entries.
            if (!view || !view->isVisible())
                view = dialog->findChild<QAbstractItemView*>("listView");
            QVERIFY(view);
            QModelIndex dotless;
            // The folder is listed in the background, so the entry may appear only after a while;
            // the wait's own result is ignored and dotless is checked below instead.
            QTest::qWaitFor([&] {
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                    if (index.data().toString() == "clip-without-dot")
                        dotless = index;
                }
                return dotless.isValid();
            });
            if (!dotless.isValid()) {
                // Rejecting before QFAIL ends the dialog's event loop so the trigger below returns
                // instead of hanging.
                dialog->reject();
                QFAIL("the file without a dot is not listed");
            }
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(dotless).center());
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            // Return in the name field accepts the clicked file, and the dialog closes with it as
            // its answer.
            QTest::keyClick(name, Qt::Key_Return);
        },
        m_dlg.get());
    // Triggering the Add File action runs the dialog modally; this line returns only after the
    // callback has accepted or rejected it.
    window().findChild<QAction*>("32786")->trigger();
    QDir::setCurrent(previous);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);

    QCOMPARE(caption, QString("Open"));
    QCOMPARE(folder, QDir(m_dir.filePath("clips")).absolutePath());
    QCOMPARE(filters, AddFileFilter().split(";;"));
    // Nine filters, the first of them all files, which the dialog starts with selected.
    QCOMPARE(filters.size(), 9);
    // The program's own texts, exactly; the patterns stay out of sight.
    QCOMPARE(selectedFilter, QString("All files (*.*)"));
    QCOMPARE(shownFilters, QStringList({"All files (*.*)", "AVI Files (*.avi)", "Mpeg files (*.mpg, *.mpeg)",
                                        "Windows Media files (*.wmv, *.wma, *.asf)", "Quick Time Files (*.mov, *.qt)",
                                        "Real Media Files (*.rm, *.rmvb)", "Flash File(*.flv,*.swf)",
                                        "MP4(*.mp4,*.m4v)", "3GP(*.3gp,*.3gp2)"}));
    // Exactly one row: the accepted dotless file, stored under its absolute path.
    QCOMPARE(window().rowCount(), 1);
    QCOMPARE(QString::fromStdString(window().item(0).srcPath),
             QFileInfo(m_dir.filePath("clips/clip-without-dot")).absoluteFilePath());
}

void TestLooksAndAccess::aboutLinksAreLinksAndTheLogoHasAName()
{
    CAboutDlg about(window().settings(), m_dlg.get());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Each of the three links is checked the same way: its role and name, a focus mark, and a
    // press.
    for (const char* id : {"1028", "1029", "1030"}) {
        auto* link = about.findChild<CLinkLabel*>(id);
        QVERIFY2(link, id);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(a->role(), QAccessible::Link);
        QCOMPARE(a->text(QAccessible::Name), link->text());
        QVERIFY(a->state().focusable);
        // The link with keyboard focus looks it.
        about.findChild<QPushButton*>("1")->setFocus();
        QTRY_VERIFY(!link->hasFocus());
        const QImage unfocused = link->grab().toImage();
        link->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(link->hasFocus());
        QVERIFY2(link->grab().toImage() != unfocused, id);
        // A screen reader's "press" follows the link like a click.
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press ends at the desktop the test records, not a real browser: the last address
        // opened must be the link's own.
        QCOMPARE(m_desktop->openedCopy().back(), link->GetAddress().toStdString());
        QVERIFY(a->state().traversed);
    }
    auto* logo = about.findChild<QLabel*>("logo");
    QVERIFY(logo);
    QVERIFY(!QAccessible::queryAccessibleInterface(logo)->text(QAccessible::Name).isEmpty());
}

void TestLooksAndAccess::profileEditorListsAreNamedByTheirLabels()
{
    // Built but never shown; the checks read accessible names, which do not need the dialog on
    // screen.
    CEditorDlg editor(0, window().currentProfile(), m_dlg.get());
    const std::pair<const char*, QString> lists[] = {
        {"1011", " Video Codec:"}, {"1013", " Frame Rate:"},  {"1024", "Video Bitrate"},
        {"1056", " Width/Height:"}, {"1094", " Aspect:"},     {"1012", "Audio Codec:"},
        {"1014", "Channels:"},     {"1019", "Audio Bitrate"}, {"1020", "Sample Rate:"}};
    QStringList names;
    for (const auto& [id, expected] : lists) {
        auto* combo = editor.findChild<QComboBox*>(id);
        QVERIFY2(combo, id);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
        QCOMPARE(a->role(), QAccessible::ComboBox);
        // Compared trimmed, since some labels carry a leading space and some drop the colon.
        QCOMPARE(a->text(QAccessible::Name).trimmed(), expected.trimmed());
        QCOMPARE(a->text(QAccessible::Value), combo->currentText());
        names << a->text(QAccessible::Name);
    }
    // After duplicates are dropped nine names must remain, so no two lists share one name.
    names.removeDuplicates();
    QCOMPARE(names.size(), 9);

    // The main window's two lists too.
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QComboBox>("1018"))->text(QAccessible::Name),
             QString("Output Format:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QComboBox>("1019"))->text(QAccessible::Name),
             QString("Profile:"));
}

void TestLooksAndAccess::downloadWindowNamesItsBarAndOffersCancel()
{
    // A server that takes the connection and never answers: the page is still being fetched when
    // the user cancels, and the window goes without a word.
    QTcpServer silent;
    // Listening on the loopback address with no port given lets the system pick a free one, read
    // back below.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    CYTDLDlg download(m_dlg.get());
    download.m_strPageUrl = QString("http://127.0.0.1:%1/watch?v=xxxxxxxxxxx").arg(silent.serverPort());
    download.m_nFileNumber = CYTDLDlg::TakeFetchNumber();
    // With this set, a cancel must leave failure empty and show no message box, which the last
    // lines check.
    download.setCallerReportsFailure(true);
    QString barName;
    QString cancelText;
    WhenModalOpens(
        [&](QDialog* d) {
            barName = QAccessible::queryAccessibleInterface(d->findChild<QProgressBar*>("1031"))
                          ->text(QAccessible::Name);
            auto* cancel = d->findChild<QPushButton*>("2");
            QVERIFY(cancel);
            cancelText = cancel->text();
            // The cancel button must take Tab focus so a keyboard user can reach it; then it is
            // clicked.
            QVERIFY(cancel->focusPolicy() & Qt::TabFocus);
            QTest::mouseClick(cancel, Qt::LeftButton);
        },
        m_dlg.get());
    // Blocks until the click above closes the dialog.
    download.exec();
    QCOMPARE(barName, QString("Download progress"));
    QCOMPARE(cancelText, QString("Cancel"));
    // Cancelled mid-fetch, the download is recorded as not finished.
    QCOMPARE(download.m_bFinished, 0);
    QVERIFY(download.failure().isEmpty());
    QVERIFY(MessageBox::history().empty());
}

void TestLooksAndAccess::everyControlOfTheSmallWindowsHasAName_data()
{
    // The number selects one dialog in the switch below; the row titles name them.
    QTest::addColumn<int>("which");
    QTest::newRow("Batch adding media files") << 0;
    QTest::newRow("Youtube Video Url") << 1;
    QTest::newRow("Downloading") << 2;
    QTest::newRow("About") << 3;
    QTest::newRow("Media Profile Editor") << 4;
}

void TestLooksAndAccess::everyControlOfTheSmallWindowsHasAName()
{
    QFETCH(int, which);
    std::unique_ptr<QDialog> dialog;
    switch (which) {
    case 0: dialog = std::make_unique<CBatchDlg>(m_dlg.get()); break;
    case 1: dialog = std::make_unique<CYTUrlDlg>(m_dlg.get()); break;
    // Built but not shown either: this is why w->isHidden() and not isVisible() decides below,
    // since nothing of an unshown dialog is visible.
    case 2: dialog = std::make_unique<CYTDLDlg>(m_dlg.get()); break; // not shown: nothing is fetched
    case 3: dialog = std::make_unique<CAboutDlg>(window().settings(), m_dlg.get()); break;
    default: dialog = std::make_unique<CEditorDlg>(0, window().currentProfile(), m_dlg.get()); break;
    }
    int checked = 0;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // A control is anything that takes focus, a progress bar, or a picture with the graphic
        // role; plain labels count only when they are one of these.
        const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QProgressBar*>(w) ||
                             a->role() == QAccessible::Graphic;
        // Widgets set directly inside an item view belong to the view, which is checked on its
        // own, so they are skipped.
        if (!control || w->isHidden() || qobject_cast<QAbstractItemView*>(w->parentWidget()))
            continue;
        ++checked;
        QVERIFY2(!a->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(QString("%1 (%2) has no name").arg(w->objectName(), w->metaObject()->className())));
    }
    // At least two controls must be checked, so a dialog whose children were all skipped cannot
    // pass without a single check.
    QVERIFY(checked >= 2);
}

int main(int argc, char** argv)
{
    // A 1280x720 screen shown at twice the scale, as on a small high-density laptop screen.
    QTemporaryDir config;
    // The offscreen platform reads its screens from this file; the temporary folder lives until
    // main returns, after the tests have run.
    const QString path = config.filePath("screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 720}]})");
    file.close();
    // Both variables are set before the QApplication exists, because the platform and the scale
    // are read when it is created.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestLooksAndAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestLooksAndAccess.moc"
