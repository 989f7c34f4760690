// Batch add of numbered files: the dialog's checks, its keyboard and screen-reader use and its browse
// button, and the command adding a real numbered series to the main window's list, with the row
// limit and the stop at a gap.

#include "TestSupport.h"

#include "app/CZemVideoConverterDlg.h"
#include "controls/CCellListCtrl.h"
#include "mediatools/CBatchDlg.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

// Each test gets a fresh data folder and main window; the numbered clips in cam/ are made once for
// the whole run.
class TestBatchAdd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogRefusesBadFields_data();
    void dialogRefusesBadFields();
    void dialogStartsEmptyAndStepsWithinItsRanges();
    void fieldsAreNamedAndOneTabStopEach();
    void browseFillsTheFieldsFromTheFirstFile();
    void browseOfANameWithoutNumberAsksForThePlaceholder();
    void addMenuOffersTheBatchAndOnlyTheLastRowIsSelected();
    void addsANumberedSeries();
    void oneNumberAndAnEmptyRange();
    void stopsAtAGapWithTheWarning();
    void stopsAtTheRowLimit();
    void fullListRefusesBeforeTheDialog();

private:
    // Runs the batch command, filling the dialog with these texts and pressing OK. Returns whether the
    // dialog was still open after OK (it was then cancelled).
    bool runBatch(const QString& pattern, const QString& from, const QString& to, const QString& digits = "2")
    {
        // Set inside the handler, which runs while the dialog is modal, so it is captured by
        // reference.
        bool stayedOpen = false;
        WhenModalOpens(
            [&](QDialog* d) {
                fill(d, pattern, from, to, digits);
                QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
                // A dialog that refused its fields is still visible after OK; rejecting it lets
                // trigger() return.
                stayedOpen = d->isVisible();
                if (stayedOpen)
                    d->reject();
            },
            m_dlg.get());
        // Runs the batch command, which returns only after the dialog closes.
        m_dlg->findChild<QAction*>("32788")->trigger();
        return stayedOpen;
    }
    // Each field is cleared and then typed key by key, so the text goes through the field's input
    // checks as a user's would; a field that cannot be found fails the test.
    static void fill(QDialog* d, const QString& pattern, const QString& from, const QString& to, const QString& digits)
    {
        const std::pair<const char*, QString> fields[] = {
            {"1032", pattern}, {"1033", from}, {"1035", to}, {"1037", digits}};
        for (const auto& [id, text] : fields) {
            auto* edit = d->findChild<QLineEdit*>(id);
            QVERIFY(edit);
            edit->clear();
            QTest::keyClicks(edit, text);
        }
    }
    // Two-digit zero-padded names under cam/; for example, 7 gives cam/clip07.avi.
    QString numbered(int n) { return m_dir.filePath(QString("cam/clip%1.avi").arg(n, 2, 10, QChar('0'))); }
    // The (*) marks where the number goes in each file name.
    QString pattern() { return m_dir.filePath("cam/clip(*).avi"); }
    // Text of one list cell; column 1 holds the source path.
    QString cell(int row, int column) { return m_dlg->list()->GetCellText(row, column); }

    QTemporaryDir m_dir;
    std::shared_ptr<DesktopLog> m_desktop;
    std::unique_ptr<CZemVideoConverterDlg> m_dlg;
};

void TestBatchAdd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath("cam");
    QDir(m_dir.path()).mkpath("data");
    // One real clip is made and then copied, which is quicker than making each one.
    QVERIFY(MakeClip(numbered(1), 1, 0));
    // Numbers 1 to 6 and 8 exist; 7 is the gap that stops a batch and that browse stops before.
    for (int n : {2, 3, 4, 5, 6, 8})
        QVERIFY(QFile::copy(numbered(1), numbered(n)));
}

void TestBatchAdd::init()
{
    StartFresh(m_dir.filePath("data"));
    m_desktop = RecordDesktop();
    m_dlg = ShowMainWindow();
    QVERIFY(m_dlg);
}

void TestBatchAdd::cleanup()
{
    m_dlg.reset();
    SetSystemBackend(nullptr);
}

void TestBatchAdd::dialogRefusesBadFields_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("message");
    const QString paren = "Must include parenthesis in the source media files!";
    const QString integer = "Please enter an integer.";
    const QString width = "Wildcard bytes must be a number from 1 to 10.";
    QTest::newRow("an empty pattern") << ""
                                      << "1"
                                      << "2"
                                      << "2" << paren;
    QTest::newRow("a pattern without parentheses") << "/tmp/clip*.avi"
                                                   << "1"
                                                   << "2"
                                                   << "2" << paren;
    QTest::newRow("a pattern without the closing parenthesis") << "/tmp/clip(*.avi"
                                                               << "1"
                                                               << "2"
                                                               << "2" << paren;
    QTest::newRow("an empty From") << "/tmp/c(*).avi"
                                   << ""
                                   << "2"
                                   << "2" << integer;
    QTest::newRow("an empty digit count") << "/tmp/c(*).avi"
                                          << "1"
                                          << "2"
                                          << "" << integer;
    // This is more than a 32-bit int holds (2147483647), so To is refused as not an integer.
    QTest::newRow("a number too large for any file") << "/tmp/c(*).avi"
                                                     << "1"
                                                     << "99999999999"
                                                     << "2" << integer;
    // Digit counts of 0 and 11 both lie outside 1 to 10.
    QTest::newRow("no digits at all") << "/tmp/c(*).avi"
                                      << "1"
                                      << "2"
                                      << "0" << width;
    QTest::newRow("more digits than a number format has") << "/tmp/c(*).avi"
                                                          << "1"
                                                          << "2"
                                                          << "11" << width;
}

void TestBatchAdd::dialogRefusesBadFields()
{
    QFETCH(QString, pattern);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, digits);
    QFETCH(QString, message);
    // True means OK left the dialog open, so the fields were refused.
    QVERIFY(runBatch(pattern, from, to, digits));
    QCOMPARE(MessageBox::history().size(), size_t(1));
    QCOMPARE(MessageBox::history().back().text, message);
    // Field checks use the program name as caption, unlike the Warning for a missing file.
    QCOMPARE(MessageBox::history().back().caption, QString("Zem Video Converter"));
    // Nothing was added.
    QCOMPARE(m_dlg->rowCount(), 0);
}

void TestBatchAdd::dialogStartsEmptyAndStepsWithinItsRanges()
{
    CBatchDlg dlg;
    // The defaults are an empty pattern, From and To both 1, and 2 digits.
    QCOMPARE(dlg.findChild<QLineEdit*>("1032")->text(), QString());
    QCOMPARE(dlg.findChild<QLineEdit*>("1033")->text(), QString("1"));
    QCOMPARE(dlg.findChild<QLineEdit*>("1035")->text(), QString("1"));
    auto* digits = dlg.findChild<QLineEdit*>("1037");
    QCOMPARE(digits->text(), QString("2"));
    bool hint = false;
    // Some label must show an example pattern with the (*) placeholder.
    for (auto* label : dlg.findChildren<QLabel*>())
        hint |= label->text().startsWith("Example: ") && label->text().contains("(*)");
    QVERIFY(hint);

    // The digit count's up-down stops at 10; From's at 100; the Down key stops at 0.
    auto* up = dlg.findChild<QWidget*>("1038")->findChild<QToolButton*>("up");
    // Twelve clicks from 2 would pass 10; the last four have no effect.
    for (int i = 0; i < 12; ++i)
        QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(digits->text(), QString("10"));
    auto* from = dlg.findChild<QLineEdit*>("1033");
    // From 99, the first Up reaches 100 and the second leaves it at 100.
    from->setText("99");
    QTest::keyClick(from, Qt::Key_Up);
    QTest::keyClick(from, Qt::Key_Up);
    QCOMPARE(from->text(), QString("100"));
    from->setText("0");
    // Down at 0 leaves 0, so no negative number can appear.
    QTest::keyClick(from, Qt::Key_Down);
    QCOMPARE(from->text(), QString("0"));
    // Only digits can be typed.
    from->clear();
    // The minus sign and the letter are refused as they are typed, so "-1x2" leaves "12".
    QTest::keyClicks(from, "-1x2");
    QCOMPARE(from->text(), QString("12"));
}

void TestBatchAdd::fieldsAreNamedAndOneTabStopEach()
{
    CBatchDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const std::pair<const char*, QString> fields[] = {
        {"1032", "Source File:"}, {"1033", "From"}, {"1035", "To"}, {"1037", "Wildcard bytes:"}};
    // Each field's accessible name matches its label, so a screen reader announces it.
    for (const auto& [id, name] : fields)
        QCOMPARE(QAccessible::queryAccessibleInterface(dlg.findChild<QLineEdit*>(id))->text(QAccessible::Name), name);

    // Tab goes pattern, Browse, From, To, Wildcard bytes: digits typed after each Tab land in the box.
    auto* pattern = dlg.findChild<QLineEdit*>("1032");
    pattern->setFocus();
    QTRY_VERIFY(pattern->hasFocus());
    // The first Tab from the pattern lands on Browse, not on From.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dlg.findChild<QWidget*>("browse"));
    for (const char* id : {"1033", "1035", "1037"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* edit = dlg.findChild<QLineEdit*>(id);
        QCOMPARE(QApplication::focusWidget(), edit);
        // Selecting all first lets the typed 7 replace the text, which proves the keys reach this
        // field.
        edit->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), "7");
        QCOMPARE(edit->text(), QString("7"));
    }
}

void TestBatchAdd::browseFillsTheFieldsFromTheFirstFile()
{
    // clip02 … clip06 are there, clip07 is not. Enter on the focused button browses (it must not
    // take the dialog's OK instead).
    CBatchDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* browse = dlg.findChild<QPushButton*>("browse");
    browse->setFocus();
    QTRY_VERIFY(browse->hasFocus());
    // The file dialog will return clip02.
    FileDialog::setNextFileNames({numbered(2)});
    // Return on the focused Browse must browse, so the dialog is still open afterwards.
    QTest::keyClick(browse, Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    // The number in the chosen name becomes (*), and From takes its value, 2.
    QCOMPARE(dlg.findChild<QLineEdit*>("1032")->text(), pattern());
    QCOMPARE(dlg.findChild<QLineEdit*>("1033")->text(), QString("2"));
    // To stops at 6 because clip07 does not exist; the digit count 2 comes from "02".
    QCOMPARE(dlg.findChild<QLineEdit*>("1035")->text(), QString("6"));
    QCOMPARE(dlg.findChild<QLineEdit*>("1037")->text(), QString("2"));
    QVERIFY(MessageBox::history().empty());

    // Cancelling the file dialog changes nothing.
    FileDialog::setNextFileNames({});
    QTest::mouseClick(dlg.findChild<QPushButton*>("browse"), Qt::LeftButton);
    QCOMPARE(dlg.findChild<QLineEdit*>("1032")->text(), pattern());
}

void TestBatchAdd::browseOfANameWithoutNumberAsksForThePlaceholder()
{
    CBatchDlg dlg;
    const QString plain = m_dir.filePath("cam/holiday.avi");
    // holiday.avi has no number, and it does not need to exist.
    FileDialog::setNextFileNames({plain});
    QTest::mouseClick(dlg.findChild<QPushButton*>("browse"), Qt::LeftButton);
    // The chosen name goes into the pattern field unchanged, and one message asks for the (*).
    QCOMPARE(dlg.findChild<QLineEdit*>("1032")->text(), plain);
    QCOMPARE(MessageBox::history().size(), size_t(1));
    QVERIFY(MessageBox::history().back().text.contains("(*)"));
}

void TestBatchAdd::addMenuOffersTheBatchAndOnlyTheLastRowIsSelected()
{
    // Two rows from Add File first: the batch's rows must not join them in the selection.
    FileDialog::setNextFileNames({numbered(1), numbered(8)});
    // The Add File action with two names gives two rows.
    m_dlg->findChild<QAction*>("32771")->trigger();
    QCOMPARE(m_dlg->rowCount(), 2);

    QAction* batch = nullptr;
    // The batch entry is looked up by its text in menu 153, so the menu itself must offer it.
    for (QAction* action : m_dlg->findChild<QMenu*>("153")->actions())
        if (action->text() == "&Batch adding files")
            batch = action;
    QVERIFY(batch);
    WhenModalOpens(
        [&](QDialog* d) {
            // The range 2 to 4 adds three rows after the first two, giving five.
            fill(d, pattern(), "2", "4", "2");
            QTest::mouseClick(d->findChild<QPushButton*>("1"), Qt::LeftButton);
        },
        m_dlg.get());
    batch->trigger();
    QCOMPARE(m_dlg->rowCount(), 5);
    const QModelIndexList selected = m_dlg->list()->selectionModel()->selectedRows();
    // Exactly one row is selected, the last one added (index 4), and GetFirstSelectedRow agrees.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front().row(), 4);
    QCOMPARE(m_dlg->list()->GetFirstSelectedRow(), 4);
}

void TestBatchAdd::addsANumberedSeries()
{
    // False here means OK closed the dialog.
    QVERIFY(!runBatch(pattern(), "2", "5"));
    QCOMPARE(m_dlg->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        // Column 1 shows the path after a leading space; row 0 holds clip02.
        QCOMPARE(cell(row, 1), " " + numbered(row + 2));
        QCOMPARE(QString::fromStdString(m_dlg->item(row).srcPath), numbered(row + 2));
        // The length column stays under ten seconds for these short clips.
        QVERIFY(cell(row, 2).startsWith("00:00:0"));
        // The start time is 0 and the end time equals the length.
        QCOMPARE(cell(row, 3), QString("00:00:00"));
        QCOMPARE(cell(row, 4), cell(row, 2));
        QCOMPARE(cell(row, 5), QString("Ready"));
    }
    QVERIFY(MessageBox::history().empty());
    QCOMPARE(m_dlg->list()->currentIndex().row(), 3); // the last one added is focused
}

void TestBatchAdd::oneNumberAndAnEmptyRange()
{
    // A range of one number adds just that file.
    QVERIFY(!runBatch(pattern(), "3", "3"));
    QCOMPARE(m_dlg->rowCount(), 1);
    QCOMPARE(cell(0, 1), " " + numbered(3));
    // A From above To adds nothing and says nothing, yet the dialog still closes.
    QVERIFY(!runBatch(pattern(), "5", "4"));
    QCOMPARE(m_dlg->rowCount(), 1);
    QVERIFY(MessageBox::history().empty());
    // Cancel adds nothing.
    WhenModalOpens([](QDialog* d) { d->reject(); }, m_dlg.get());
    m_dlg->findChild<QAction*>("32788")->trigger();
    QCOMPARE(m_dlg->rowCount(), 1);
}

void TestBatchAdd::stopsAtAGapWithTheWarning()
{
    // clip07 is missing: 5 and 6 are added, 7 stops the batch, 8 is never tried.
    QVERIFY(!runBatch(pattern(), "5", "8"));
    // Two rows, for 5 and 6.
    QCOMPARE(m_dlg->rowCount(), 2);
    QCOMPARE(MessageBox::history().size(), size_t(1));
    QCOMPARE(MessageBox::history().back().caption, QString("Warning"));
    // The warning names the first missing file.
    QCOMPARE(MessageBox::history().back().text, numbered(7) + " not exist!");
    QVERIFY(m_desktop->openedCopy().empty()); // unlike Add File, no web page
    // There is no third row.
    QCOMPARE(m_dlg->item(2).srcPath, std::string());

    // A folder that does not exist is the same: nothing added, the warning names the file.
    MessageBox::clearHistory();
    QVERIFY(!runBatch(m_dir.filePath("nowhere/clip(*).avi"), "1", "3"));
    QCOMPARE(m_dlg->rowCount(), 2);
    // Even in a missing folder, the first name tried, clip01, is what the warning names.
    QCOMPARE(MessageBox::history().back().text, m_dir.filePath("nowhere/clip01.avi") + " not exist!");
}

void TestBatchAdd::stopsAtTheRowLimit()
{
    QStringList many;
    // 78 copies of clip01 leave room for exactly two more rows.
    for (int i = 0; i < 78; ++i)
        many << numbered(1);
    FileDialog::setNextFileNames(many);
    m_dlg->findChild<QAction*>("32771")->trigger();
    QCOMPARE(m_dlg->rowCount(), 78);

    QVERIFY(!runBatch(pattern(), "1", "5"));
    // The list stops at 80: numbers 1 and 2 are added, 3 to 5 are not.
    QCOMPARE(m_dlg->rowCount(), 80);
    // Row 79 holds clip02, the last file that fit.
    QCOMPARE(cell(79, 1), " " + numbered(2));
    // The limit message is shown once, with the Info caption.
    QCOMPARE(CountShown("The Max media file count over !"), 1);
    QCOMPARE(MessageBox::history().back().caption, QString("Info"));
}

void TestBatchAdd::fullListRefusesBeforeTheDialog()
{
    QStringList many;
    // 80 rows fill the list.
    for (int i = 0; i < 80; ++i)
        many << numbered(1);
    FileDialog::setNextFileNames(many);
    m_dlg->findChild<QAction*>("32771")->trigger();
    QCOMPARE(m_dlg->rowCount(), 80);

    // Should the dialog open anyway, this closes it so that the test fails instead of hanging.
    bool opened = false;
    QTimer guard;
    // Polls every 20 ms for a modal dialog other than the main window.
    guard.setInterval(20);
    connect(&guard, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d && d != m_dlg.get()) {
            // opened records that the dialog appeared; rejecting it lets trigger() return.
            opened = true;
            d->reject();
        }
    });
    guard.start();
    m_dlg->findChild<QAction*>("32788")->trigger();
    QVERIFY(!opened);
    // The full-list message is shown in place of the dialog.
    QCOMPARE(CountShown("The Max media file count over !"), 1);
}

QTEST_MAIN(TestBatchAdd)
#include "TestBatchAdd.moc"
