// The cell list driven as a real widget on the offscreen platform: index checks, clicks, the header's
// check-all box, progress painting inside the list, and calls from a worker thread.

#include "controls/CCellHeaderCtrl.h"
#include "controls/CCellListCtrl.h"

#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Column numbers of the list makeList builds; only Check holds check boxes, and Status is the
// column these tests use for progress bars.
enum Column { Check = 0, File = 1, Status = 2 };

// A list set up the way the media list is: check column, a left-aligned file column, a status column.
std::unique_ptr<CCellListCtrl> makeList(int rows)
{
    auto list = std::make_unique<CCellListCtrl>();
    // The 240-pixel height leaves empty viewport below the rows, which clickInTextCellOnlySelects
    // needs when it clicks three pixels above the bottom edge; the three column widths add up to
    // 390, inside the 420-pixel width.
    list->resize(420, 240);
    list->SetGridLines(true);
    list->SetFullRowSelect(true);
    list->InsertColumn(Check, QString(), Qt::AlignHCenter, 40);
    list->InsertColumn(File, QStringLiteral("Video File"), Qt::AlignLeft, 200);
    list->InsertColumn(Status, QStringLiteral("Status"), Qt::AlignHCenter, 150);
    // Header image 0 means no check-all box. Going by the tests, image 2 shows every row checked
    // and image 1 any other state, so the 1 set here reads 2 once all rows are checked.
    list->GetHeaderCtrl()->SetImageList(CCellHeaderCtrl::CheckImageStrip(), 16);
    list->SetHeaderImage(Check, 1);
    for (int row = 0; row < rows; ++row) {
        list->InsertRow(row, QString());
        list->SetCheckState(row, Check, 1);
        // The leading space is part of the stored text, and the tests compare against it exactly.
        list->SetCellText(row, File, QStringLiteral(" /tmp/clip%1.avi").arg(row));
        list->SetCellText(row, Status, QStringLiteral("Ready"));
    }
    list->show();
    return list;
}

// A non-negative dx counts from the cell's left edge and a negative one from its right edge, at
// the cell's vertical centre; dx = -1 gives rect.right() - 1, the second pixel from the right,
// since QRect::right() is the last pixel.
QPoint cellPoint(CCellListCtrl& list, int row, int column, int dx)
{
    const QRect rect = list.GetCellRect(row, column);
    return QPoint(dx >= 0 ? rect.left() + dx : rect.right() + dx, rect.center().y());
}

void clickHeader(CCellListCtrl& list, int column)
{
    CCellHeaderCtrl* header = list.GetHeaderCtrl();
    // sectionViewportPosition already allows for horizontal scrolling, so x lands in the middle of
    // the column's header section.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QStringList s_warnings;
// Keeps everything except debug and info messages, so any warning or critical message raised while
// it is installed is recorded.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        s_warnings << message;
}

} // namespace

class CCellListCtrlTest : public QObject
{
    Q_OBJECT
private slots:
    void indexChecksChangeNothing();
    void rowsNeedColumnsAndColumnsComeFirst();
    void clickAnywhereInCheckBoxCellToggles();
    void clickInTextCellOnlySelects();
    void spaceTogglesCurrentRow();
    void headerCheckAllFollowsRowsAndChecksThemAll();
    void headerWithoutImageIgnoresClicks();
    void progressCellPaintedInsideTheList();
    void deleteShiftsRowsWithTheirRecords();
    void selectRowKeepsOthersAndReportsFirst();
    void workerThreadCallsReachTheGuiThread();
    void longTextShowsInFullAsTooltip();
};

void CCellListCtrlTest::indexChecksChangeNothing()
{
    auto list = makeList(2);
    // One out-of-range call, the failure result it must return, and a label printed if it does
    // not.
    struct Case
    {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    CCellListCtrl& l = *list;
    const Case cases[] = {
        {"InsertRow at a negative index", [&] { return l.InsertRow(-1, "x"); }, -1},
        {"SetCheckState past the last row", [&] { return l.SetCheckState(2, Check, 0); }, 0},
        {"SetCheckState past the last column", [&] { return l.SetCheckState(0, 3, 0); }, 0},
        {"SetCheckState on a negative column", [&] { return l.SetCheckState(0, -1, 0); }, 0},
        {"GetCheckState past the last row", [&] { return l.GetCheckState(2, Check); }, -1},
        {"GetCheckState of a text cell", [&] { return l.GetCheckState(0, File); }, -1},
        {"SetCellText past the last row", [&] { return l.SetCellText(5, File, "x"); }, 0},
        {"ShowProgress past the last column", [&] { return l.ShowProgress(0, 9, true); }, 0},
        {"SetProgressPercent on a negative row", [&] { return l.SetProgressPercent(-1, Status, 5); }, 0},
        {"DeleteRow past the last row", [&] { return l.DeleteRow(2); }, 0},
        {"SelectRow on a negative row", [&] { return l.SelectRow(-1); }, 0},
    };
    // After every call has returned its failure value, the checks below show that none of them
    // changed the list.
    for (const Case& c : cases)
        QVERIFY2(c.call() == c.expected, c.what);

    QCOMPARE(l.GetRowCount(), 2);
    QCOMPARE(l.GetCheckState(0, Check), 1);
    QCOMPARE(l.GetCheckState(1, Check), 1);
    QCOMPARE(l.GetCellText(1, File), QStringLiteral(" /tmp/clip1.avi"));
    // GetCellData returns an optional: the row-0 Status cell exists, so dereferencing is valid,
    // while column 3 past the end gives an empty optional.
    QCOMPARE(l.GetCellData(0, Status)->showProgress, 0);
    QCOMPARE(l.GetFirstSelectedRow(), -1);
    QVERIFY(!l.GetCellData(0, 3).has_value());
}

void CCellListCtrlTest::rowsNeedColumnsAndColumnsComeFirst()
{
    CCellListCtrl empty;
    QCOMPARE(empty.InsertRow(0, "x"), -1);
    QCOMPARE(empty.rowCount(), 0);

    auto list = makeList(2);
    // Once the list has rows, adding a column is refused with -1.
    QCOMPARE(list->InsertColumn(3, "Late", Qt::AlignLeft, 50), -1);
    QCOMPARE(list->columnCount(), 3);
    // An index past the end appends.
    QCOMPARE(list->InsertRow(10, "x"), 2);
    // A row inserted behind the control's back has no records: no check box, plain text, no crash.
    list->insertRow(3);
    // GetCheckState and SetCheckState fall back to their failure values -1 and 0 for that row.
    QCOMPARE(list->GetCheckState(3, Check), -1);
    QCOMPARE(list->SetCheckState(3, Check, 1), 0);
    // grab paints the widget, so this exercises painting a row that has no records.
    QVERIFY(!list->grab().isNull());
}

void CCellListCtrlTest::clickAnywhereInCheckBoxCellToggles()
{
    auto list = makeList(3);
    QSignalSpy spy(list.get(), &CCellListCtrl::checkBoxClicked);
    // Waiting for exposure makes the clicks land on a mapped window with its final geometry.
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));

    // One pixel inside the left edge, the middle, and one pixel inside the right edge, so the
    // whole cell width is hit-tested.
    const int offsets[] = {1, list->GetCellRect(1, Check).width() / 2, -1};
    int expected = 1;
    for (int dx : offsets) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellPoint(*list, 1, Check, dx));
        // Starting from checked, the state reads 0, 1, 0 after the three clicks.
        expected = 1 - expected;
        QCOMPARE(list->GetCheckState(1, Check), expected);
        QCOMPARE(spy.count(), 1);
        // Each click emits exactly one checkBoxClicked carrying row and column; takeFirst empties
        // the spy for the next round.
        QCOMPARE(spy.takeFirst(), (QList<QVariant>{1, int(Check)}));
    }
    QCOMPARE(list->GetCheckState(0, Check), 1);
    QCOMPARE(list->GetCheckState(2, Check), 1);
    // The click also selects the row.
    QCOMPARE(list->GetFirstSelectedRow(), 1);
}

void CCellListCtrlTest::clickInTextCellOnlySelects()
{
    auto list = makeList(3);
    QSignalSpy spy(list.get(), &CCellListCtrl::checkBoxClicked);
    // Five pixels into row 2's File cell: the row becomes selected but its check box is untouched.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellPoint(*list, 2, File, 5));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(list->GetCheckState(2, Check), 1);
    QCOMPARE(list->GetFirstSelectedRow(), 2);

    // Below the last row: nothing toggles.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 3));
    QCOMPARE(spy.count(), 0);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->GetCheckState(row, Check), 1);
}

void CCellListCtrlTest::spaceTogglesCurrentRow()
{
    auto list = makeList(2);
    QSignalSpy spy(list.get(), &CCellListCtrl::checkBoxClicked);
    // Key events need focus, and SelectRow makes row 1 current, which is the row Space acts on.
    list->setFocus();
    list->SelectRow(1);
    QTest::keyClick(list.get(), Qt::Key_Space);
    QCOMPARE(list->GetCheckState(1, Check), 0);
    QCOMPARE(list->GetCheckState(0, Check), 1);
    // A Space toggle emits the same checkBoxClicked signal as a mouse click.
    QCOMPARE(spy.count(), 1);
}

void CCellListCtrlTest::headerCheckAllFollowsRowsAndChecksThemAll()
{
    auto list = makeList(3);
    QSignalSpy spy(list.get(), &CCellListCtrl::checkBoxClicked);
    QCOMPARE(list->GetHeaderImage(Check), 2); // all three checked

    // Unchecking one row drops the header to image 1; this click is the single emission counted
    // from here on.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellPoint(*list, 1, Check, 3));
    QCOMPARE(list->GetHeaderImage(Check), 1);
    QCOMPARE(spy.count(), 1);

    // With mixed rows, a header click checks every row and shows image 2.
    clickHeader(*list, Check);
    QCOMPARE(list->GetHeaderImage(Check), 2);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->GetCheckState(row, Check), 1);
    QCOMPARE(spy.count(), 1); // no notification for a header click

    // With all rows checked, the next header click clears every row and shows image 1.
    clickHeader(*list, Check);
    QCOMPARE(list->GetHeaderImage(Check), 1);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->GetCheckState(row, Check), 0);

    // SetCheckState keeps the header box in step too.
    for (int row = 0; row < 3; ++row)
        list->SetCheckState(row, Check, 1);
    QCOMPARE(list->GetHeaderImage(Check), 2);
    QCOMPARE(spy.count(), 1);

    // Cells without a check box are left alone by a check-all column.
    list->SetHeaderImage(Status, 1);
    clickHeader(*list, Status);
    QCOMPARE(list->GetHeaderImage(Status), 2);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(list->GetCheckState(row, Status), -1);
}

void CCellListCtrlTest::headerWithoutImageIgnoresClicks()
{
    auto list = makeList(3);
    // Row 1 is unchecked first, so a File header click wrongly treated as check-all would show up
    // as a changed row.
    list->SetCheckState(1, Check, 0);
    clickHeader(*list, File);
    QCOMPARE(list->GetHeaderImage(File), 0);
    QCOMPARE(list->GetHeaderImage(Check), 1);
    QCOMPARE(list->GetCheckState(0, Check), 1);
    QCOMPARE(list->GetCheckState(1, Check), 0);
    QCOMPARE(list->GetCheckState(2, Check), 1);
    QCOMPARE(list->GetFirstSelectedRow(), -1); // a header click selects no column either
}

void CCellListCtrlTest::progressCellPaintedInsideTheList()
{
    auto list = makeList(2);
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // The third argument sets the text: true gives showProgressText 1 here and false gives 0 in
    // deleteShiftsRowsWithTheirRecords, while showProgress becomes 1 in both.
    QCOMPARE(list->ShowProgress(0, Status, true), 1);
    QCOMPARE(list->SetProgressPercent(0, Status, 50), 1);
    const CellData data = *list->GetCellData(0, Status);
    QCOMPARE(data.showProgress, 1);
    QCOMPARE(data.percent, 50);
    QCOMPARE(data.showProgressText, 1);

    const QImage image = list->viewport()->grab().toImage();
    const QRect cell = list->GetCellRect(0, Status);
    // These repeat the painter's geometry: l one pixel inside the left edge, r two inside the
    // right edge, b the bottom row, and the fill edge m = l + 2 + (r - l - 2) * percent / 100.
    const int l = cell.left() + 1;
    const int r = cell.left() + cell.width() - 2;
    const int b = cell.top() + cell.height() - 1;
    // If the column keeps its 150 pixels, r - l = 147 and m = l + 2 + 145 * 50 / 100 = l + 74; the
    // pixel before m is filled and the one after is the empty bar's grey.
    const int m = l + 2 + (r - l - 2) * 50 / 100;
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    // b - 1 is the lowest row inside the frame, below the percent text, so text pixels cannot
    // disturb these checks.
    const QColor dpr1 = image.pixelColor(l + 2, b - 1);
    QCOMPARE(dpr1, highlight);
    QCOMPARE(image.pixelColor(m - 1, b - 1), highlight);
    QCOMPARE(image.pixelColor(m + 1, b - 1), QColor(224, 224, 224));
    // Row 1 is still text: no bar there.
    QVERIFY(image.pixelColor(l + 2, b - 1 + cell.height()) != highlight);
}

void CCellListCtrlTest::deleteShiftsRowsWithTheirRecords()
{
    auto list = makeList(3);
    // Row 1's unchecked box and row 2's hidden progress text must move up to rows 0 and 1 when row
    // 0 is deleted.
    list->SetCheckState(1, Check, 0);
    list->ShowProgress(2, Status, false);
    // DeleteRow and DeleteAllRows return 1 on success.
    QCOMPARE(list->DeleteRow(0), 1);
    QCOMPARE(list->GetRowCount(), 2);
    QCOMPARE(list->GetCheckState(0, Check), 0);
    QCOMPARE(list->GetCellText(0, File), QStringLiteral(" /tmp/clip1.avi"));
    QCOMPARE(list->GetCellData(1, Status)->showProgress, 1);
    QCOMPARE(list->GetCellData(1, Status)->showProgressText, 0);
    QCOMPARE(list->DeleteAllRows(), 1);
    QCOMPARE(list->GetRowCount(), 0);
    QCOMPARE(list->GetCheckState(0, Check), -1);
}

void CCellListCtrlTest::selectRowKeepsOthersAndReportsFirst()
{
    auto list = makeList(4);
    // SelectRow returns 1 and moves the current row, but adds to the selection instead of
    // replacing it, so the first selected row stays 2 after selecting 3.
    QCOMPARE(list->SelectRow(2), 1);
    QCOMPARE(list->GetFirstSelectedRow(), 2);
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(list->SelectRow(3), 1);
    QCOMPARE(list->GetFirstSelectedRow(), 2);
    QCOMPARE(list->currentRow(), 3);
    // Row 4 is past the last of four rows: the call fails and the current row stays where it was.
    QCOMPARE(list->SelectRow(4), 0);
    QCOMPARE(list->currentRow(), 3);
}

void CCellListCtrlTest::workerThreadCallsReachTheGuiThread()
{
    s_warnings.clear();
    // The handler stays installed until after the list is destroyed, so a warning from any
    // cross-thread call or from teardown fails the final check.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    auto list = makeList(3);
    list->SetCheckState(1, Check, 0);
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));

    // done is written by the worker and polled on the GUI thread, hence atomic; the plain ints are
    // read only after join. -2 differs from the -1 failure value and from valid indices.
    std::atomic<bool> done{false};
    int checks[4] = {};
    int inserted = -2;
    int firstSelected = -2;
    // Going by the check on firstSelected, getters called here wait for the GUI thread's answer
    // while setters such as SelectRow are queued, so the GUI thread must keep running its event
    // loop meanwhile.
    std::thread worker([&] {
        // What a conversion run does: read the boxes, show and advance bars, write the status.
        for (int row = 0; row < 3; ++row) {
            checks[row] = list->GetCheckState(row, Check);
            if (checks[row] != 1)
                continue;
            list->SelectRow(row);
            list->ShowProgress(row, Status, true);
            for (int percent = 0; percent <= 100; percent += 5)
                list->SetProgressPercent(row, Status, percent);
            list->SetCellText(row, File, QStringLiteral("converted"));
        }
        // Row 7 does not exist, so the getter also returns -1 when called from the worker.
        checks[3] = list->GetCheckState(7, Check);
        inserted = list->InsertRow(3, QString());
        firstSelected = list->GetFirstSelectedRow();
        done = true;
    });
    // QTRY_VERIFY_WITH_TIMEOUT spins the event loop for up to 20 seconds, serving the worker's
    // calls; joining first would block the GUI thread while the worker waits on it.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    worker.join();
    // Runs setters still queued when done became true.
    QCoreApplication::processEvents();

    QCOMPARE(checks[0], 1);
    QCOMPARE(checks[1], 0);
    QCOMPARE(checks[2], 1);
    QCOMPARE(checks[3], -1);
    QCOMPARE(inserted, 3);
    QCOMPARE(firstSelected, 0); // the blocking call came after the queued selections
    QCOMPARE(list->GetCellData(0, Status)->percent, 100);
    // Row 1 was unchecked, so the worker skipped it and never showed its bar.
    QCOMPARE(list->GetCellData(1, Status)->showProgress, 0);
    QCOMPARE(list->GetCellData(2, Status)->percent, 100);
    QCOMPARE(list->GetCellText(2, File), QStringLiteral("converted"));
    QCOMPARE(list->GetCellText(1, File), QStringLiteral(" /tmp/clip1.avi"));

    // Calls still queued when the list goes away are dropped, not delivered to a dead widget.
    std::thread late([&] {
        for (int i = 0; i < 50; ++i)
            list->SetProgressPercent(0, Status, i);
    });
    late.join();
    list.reset();
    QCoreApplication::processEvents();

    // Restoring the previous handler leaves later output handled as before.
    qInstallMessageHandler(previous);
    QVERIFY2(s_warnings.isEmpty(), qPrintable(s_warnings.join('\n')));
}

void CCellListCtrlTest::longTextShowsInFullAsTooltip()
{
    auto list = makeList(2);
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // The path is wider than the 200-pixel File column, so the cell cannot show it whole.
    const QString longPath = QStringLiteral(" /home/someone/Videos/holiday/a rather long file name of a clip.avi");
    list->SetCellText(0, File, longPath);

    // Sends the ToolTip help event the platform would send on hover, at the cell's centre in
    // viewport and global coordinates.
    auto askTip = [&](int row, int column) {
        const QPoint pos = list->GetCellRect(row, column).center();
        QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(list->viewport(), &help);
    };
    askTip(0, File);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longPath);
    askTip(1, Status); // "Ready" fits: no tip
    // QTRY_VERIFY polls because the tooltip need not hide at once.
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(CCellListCtrlTest)
#include "CCellListCtrlTest.moc"
