#pragma once
// Report-style list whose cells show a check box, a progress bar or plain text, each cell with its
// own colours, painted by the cell rules of CellPainter. A click anywhere in a check-box cell toggles
// it and emits checkBoxClicked(row, column) (the list's WM_CELLLIST_CHECKBOX_CLICKED); the header's
// check-all box (image 1/2 of a column) checks or clears the whole column without a signal.
//
// Set-up (columns, header images, styles): GUI thread, before the first row is inserted.
// Row and cell operations: any thread. Off the GUI thread, the ones that return something the caller
// uses (InsertRow, GetCheckState, GetCellText, GetCellData, GetRowCount, GetFirstSelectedRow,
// DeleteRow, DeleteAllRows) wait for the GUI thread (blocking queued call: never call them from a
// worker that the GUI thread is itself waiting for); SetCheckState, SetCellText, ShowProgress,
// SetProgressPercent and SelectRow are queued in call order and return 1, their index checks then
// apply when they arrive. On the GUI thread every operation runs at once and repaints its cell
// before it returns. Indexes are 0-based; a row or column out of range changes nothing and gives 0
// (-1 for InsertRow and GetCheckState).
//
// CCellListCtrl.cpp holds the set-up, the cell records on the GUI thread and the painting;
// CellListInput.cpp the clicks, keys and tooltips; CellListThreading.cpp the operations as other
// threads call them; what screen readers are told of a cell comes from CellAccessibility.h.

#include "controls/CellPainter.h"

#include <QTableWidget>

#include <optional>

class CCellHeaderCtrl;

class CCellListCtrl : public QTableWidget
{
    Q_OBJECT
public:
    explicit CCellListCtrl(QWidget* parent = nullptr);
    ~CCellListCtrl() override;

    // --- set-up, GUI thread ---
    // Adds a column with its title, alignment (used by the title-less text cells too) and width.
    // Refused (-1) once rows exist: every row keeps one cell record per column present at insertion.
    int InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width);
    void SetColumnFormat(int column, Qt::Alignment alignment);
    Qt::Alignment GetColumnFormat(int column) const;
    // How a text too wide for its cell is shortened (Qt::ElideNone, the default, clips it at the
    // cell's edge). The full text is the cell's tooltip either way.
    void SetColumnElideMode(int column, Qt::TextElideMode mode);
    // What a screen reader calls a check column's header box (check all) and each of its cells.
    void SetCheckColumnNames(int column, const QString& headerName, const QString& cellName);
    CCellHeaderCtrl* GetHeaderCtrl() const { return m_header; }
    // Check-all state image of a column's header item (0 none, 1 unchecked, 2 checked).
    bool SetHeaderImage(int column, int image);
    int GetHeaderImage(int column) const;
    void SetGridLines(bool on);
    void SetFullRowSelect(bool on);
    bool GetFullRowSelect() const { return m_fullRowSelect; }
    // Whether a selected row keeps a (button-face) selection colour while the list has no focus.
    void SetShowSelectionAlways(bool on);

    // --- rows and cells, any thread (see above) ---
    // Inserts a row with `text` in column 0; an index past the end appends. Returns the row or -1
    // (negative index, or no columns yet).
    int InsertRow(int row, const QString& text);
    int SetCheckState(int row, int column, int state);
    int GetCheckState(int row, int column);
    int SetCellText(int row, int column, const QString& text);
    QString GetCellText(int row, int column);
    // A tooltip of the cell's own, shown whenever the pointer rests on it (a progress cell too).
    int SetCellToolTip(int row, int column, const QString& text);
    QString GetCellToolTip(int row, int column);
    // Turns the cell into a progress bar at 0 %; `format` has one "%d" (empty means "%d%%").
    int ShowProgress(int row, int column, bool showText, const QString& format = QString());
    int SetProgressPercent(int row, int column, int percent);
    // A short text the bar shows (and a screen reader reads) after its percentage; ShowProgress
    // clears it.
    int SetProgressNote(int row, int column, const QString& note);
    int DeleteRow(int row);
    int DeleteAllRows();
    // Selects the row (other selected rows stay selected) and makes it the focused row.
    int SelectRow(int row);
    int GetFirstSelectedRow();
    int GetRowCount();
    // Copy of a cell's record; empty when out of range or when the row has no records.
    std::optional<CellData> GetCellData(int row, int column);

    // --- GUI thread ---
    // The cell's rectangle in viewport coordinates; column 0 never reaches into column 1.
    QRect GetCellRect(int row, int column) const;
    // Paints one cell into `cell` by the cell rules (used by the list's item delegate).
    void PaintCell(QPainter& painter, const QRect& cell, int row, int column) const;

signals:
    // A click toggled the check box of a cell (never sent for a header click). GUI thread, direct.
    void checkBoxClicked(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    template <typename F> auto callBlocking(F&& f);
    template <typename F> int callQueued(F&& f);

    int insertRowNow(int row, const QString& text);
    int setCheckStateNow(int row, int column, int state);
    int getCheckStateNow(int row, int column) const;
    int setCellTextNow(int row, int column, const QString& text);
    int showProgressNow(int row, int column, bool showText, const QString& format);
    int setProgressPercentNow(int row, int column, int percent);
    int setProgressNoteNow(int row, int column, const QString& note);
    int deleteRowNow(int row);
    int deleteAllRowsNow();
    int selectRowNow(int row);
    int getFirstSelectedRowNow() const;

    static constexpr int kElideRole = Qt::UserRole + 0x141;
    static constexpr int kCellNameRole = Qt::UserRole + 0x142;
    void updateAccessibleCell(int row, int column);
    // The cell's item, created when the cell has none yet (an index in range).
    QTableWidgetItem* writableItem(int row, int column);
    Qt::TextElideMode elideModeOf(int column) const;
    bool inRange(int row, int column) const;
    CellData* cellAt(int row, int column) const;
    void redrawCell(int row, int column);
    void toggleCheckBox(int row, int column);
    void updateHeaderBox(int column);
    void onHeaderClicked(int column);

    CCellHeaderCtrl* m_header = nullptr;
    CellColourTable m_colours;
    bool m_fullRowSelect = false;
    bool m_showSelectionAlways = true;
};
