// The list's row and cell operations as other threads call them: each runs the GUI-thread
// implementation at once on the GUI thread, and from elsewhere either waits for it (an answer the
// caller uses) or queues it in call order (a change, which then returns 1).

#include "controls/CCellListCtrl.h"

#include "controls/BlockingCall.h"

#include <QMetaObject>
#include <QThread>

#include <type_traits>

template <typename F>
auto CCellListCtrl::callBlocking(F&& f)
{
    return CallBlockingOn(this, std::forward<F>(f));
}

// On the list's own thread the lambda runs now and its real result comes back, which can be 0.
// From any other thread it is queued and 1 comes back at once, so a failing change is never
// reported to that caller.
template <typename F>
int CCellListCtrl::callQueued(F&& f)
{
    if (QThread::currentThread() == thread())
        return f();
    // The lambda holds copies of row, column and text, because the caller has returned before the
    // queued call runs. With this as the context object, Qt drops the call if the list is
    // destroyed first.
    QMetaObject::invokeMethod(this, [fn = std::forward<F>(f)]() mutable { fn(); }, Qt::QueuedConnection);
    return 1;
}

int CCellListCtrl::InsertRow(int row, const QString& text)
{
    // Waits for the answer, because the caller uses the row number that insertRowNow gives back.
    return callBlocking([this, row, text] { return insertRowNow(row, text); });
}

int CCellListCtrl::SetCheckState(int row, int column, int state)
{
    // A change, so it is queued. A row or column out of range is found only later, on the GUI
    // thread, and the caller still gets 1.
    return callQueued([this, row, column, state] { return setCheckStateNow(row, column, state); });
}

int CCellListCtrl::GetCheckState(int row, int column)
{
    return callBlocking([this, row, column] { return getCheckStateNow(row, column); });
}

int CCellListCtrl::SetCellText(int row, int column, const QString& text)
{
    return callQueued([this, row, column, text] { return setCellTextNow(row, column, text); });
}

QString CCellListCtrl::GetCellText(int row, int column)
{
    // Checks the range before asking for the item. An out-of-range cell, or a cell with no item
    // yet, reads as an empty string.
    return callBlocking([this, row, column] {
        const QTableWidgetItem* it = inRange(row, column) ? item(row, column) : nullptr;
        return it ? it->text() : QString();
    });
}

int CCellListCtrl::SetCellToolTip(int row, int column, const QString& text)
{
    // Whatever the thread, a tooltip set here is shown instead of the cut-off cell text when the
    // pointer rests on the cell. Returns 0 for a bad cell only when called on the GUI thread
    // itself.
    return callQueued([this, row, column, text] {
        if (!inRange(row, column))
            return 0;
        writableItem(row, column)->setToolTip(text);
        return 1;
    });
}

QString CCellListCtrl::GetCellToolTip(int row, int column)
{
    return callBlocking([this, row, column] {
        const QTableWidgetItem* it = inRange(row, column) ? item(row, column) : nullptr;
        return it ? it->toolTip() : QString();
    });
}

int CCellListCtrl::ShowProgress(int row, int column, bool showText, const QString& format)
{
    return callQueued(
        [this, row, column, showText, format] { return showProgressNow(row, column, showText, format); });
}

int CCellListCtrl::SetProgressPercent(int row, int column, int percent)
{
    return callQueued([this, row, column, percent] { return setProgressPercentNow(row, column, percent); });
}

int CCellListCtrl::SetProgressNote(int row, int column, const QString& note)
{
    return callQueued([this, row, column, note] { return setProgressNoteNow(row, column, note); });
}

int CCellListCtrl::DeleteRow(int row)
{
    // Deletion waits, so once this returns the row is gone for the caller's next call.
    return callBlocking([this, row] { return deleteRowNow(row); });
}

int CCellListCtrl::DeleteAllRows()
{
    return callBlocking([this] { return deleteAllRowsNow(); });
}

int CCellListCtrl::SelectRow(int row)
{
    return callQueued([this, row] { return selectRowNow(row); });
}

int CCellListCtrl::GetFirstSelectedRow()
{
    return callBlocking([this] { return getFirstSelectedRowNow(); });
}

int CCellListCtrl::GetRowCount()
{
    // Even the row count is read on the GUI thread, like every other answer.
    return callBlocking([this] { return rowCount(); });
}

std::optional<CellData> CCellListCtrl::GetCellData(int row, int column)
{
    // Hands back a copy of the record, never a pointer into the list, since the GUI thread may
    // change or remove the record afterwards. A missing cell gives nullopt.
    return callBlocking([this, row, column]() -> std::optional<CellData> {
        const CellData* cell = cellAt(row, column);
        if (!cell)
            return std::nullopt;
        return *cell;
    });
}
