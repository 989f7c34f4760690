// The list control: its set-up, the cell records on the GUI thread and their painting. What the
// user's clicks, keys and pointer do to it is in CellListInput.cpp.

#include "controls/CCellListCtrl.h"

#include "controls/CCellHeaderCtrl.h"
#include "controls/CellAccessibility.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace {

// A row's cell records live in column 0's item, so they go wherever the row goes and are freed with
// it, whichever way the row disappears.
using CellRow = std::shared_ptr<std::vector<CellData>>;
// Role under which column 0's item holds the row's CellRow; cell records are reached only through
// it.
constexpr int CellsRole = Qt::UserRole + 0x6100;

// Sends every cell's painting to the list, so the style's own item drawing is never used.
class CellItemDelegate final : public QStyledItemDelegate
{
public:
    explicit CellItemDelegate(CCellListCtrl* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        m_list->PaintCell(*painter, option.rect, index.row(), index.column());
    }

    // The list toggles its check boxes itself (a click anywhere in the cell, Space); the check state
    // the items carry is only there for screen readers.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        // The delegate handles no event itself, so the view's default handling never changes an
        // item's check state.
        return false;
    }

private:
    CCellListCtrl* m_list;
};

} // namespace

// Lets a CellRow travel inside a QVariant, as insertRowNow stores it and cellAt reads it.
Q_DECLARE_METATYPE(CellRow)

CCellListCtrl::CCellListCtrl(QWidget* parent)
    : QTableWidget(parent)
    , m_colours(CellColourTable::fromPalette(palette()))
{
    // The custom header replaces the default one; its section clicks reach onHeaderClicked.
    m_header = new CCellHeaderCtrl(this);
    setHorizontalHeader(m_header);
    m_header->setSectionsClickable(true);
    connect(m_header, &QHeaderView::sectionClicked, this, &CCellListCtrl::onHeaderClicked);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Every row has one fixed height: the font height plus 4, but at least 18, so a 16-pixel font
    // gives 20.
    verticalHeader()->setDefaultSectionSize(std::max(18, fontMetrics().height() + 4));

    setItemDelegate(new CellItemDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; their text changes only through the list's own calls.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false); // Tab leaves the list, as in any other list box
    setSortingEnabled(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
}

CCellListCtrl::~CCellListCtrl() = default;

// ---- set-up ----------------------------------------------------------------------------------------

int CCellListCtrl::InsertColumn(int column, const QString& title, Qt::Alignment alignment, int width)
{
    // Columns are added only while the table is empty, since each row's record vector is sized
    // when the row is inserted; a column past the end is clamped and appends, so 9 with 3 columns
    // gives 3.
    if (rowCount() > 0 || column < 0)
        return -1;
    column = std::min(column, columnCount());
    insertColumn(column);
    auto* item = new QTableWidgetItem(title);
    // Only the horizontal part of the alignment is kept, and vertical centring is always added.
    item->setTextAlignment((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    // A new column starts with image 0, no check-all box.
    item->setData(CCellHeaderCtrl::ImageRole, 0);
    setHorizontalHeaderItem(column, item);
    // A negative width keeps the header's default section size.
    if (width >= 0)
        setColumnWidth(column, width);
    return column;
}

void CCellListCtrl::SetColumnFormat(int column, Qt::Alignment alignment)
{
    if (column < 0 || column >= columnCount())
        return;
    QTableWidgetItem* item = horizontalHeaderItem(column);
    // A column may have no header item; one is made so the alignment has somewhere to be stored.
    if (!item) {
        item = new QTableWidgetItem;
        setHorizontalHeaderItem(column, item);
    }
    item->setTextAlignment((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    viewport()->update();
}

void CCellListCtrl::SetColumnElideMode(int column, Qt::TextElideMode mode)
{
    if (QTableWidgetItem* item = column >= 0 && column < columnCount() ? horizontalHeaderItem(column) : nullptr) {
        item->setData(kElideRole, int(mode));
        viewport()->update();
    }
}

Qt::Alignment CCellListCtrl::GetColumnFormat(int column) const
{
    const QTableWidgetItem* item = column >= 0 && column < columnCount() ? horizontalHeaderItem(column) : nullptr;
    if (!item)
        return Qt::AlignLeft;
    // Left alignment when the column has no header item or its alignment has no horizontal bits.
    const Qt::Alignment horizontal = Qt::Alignment(item->textAlignment()) & Qt::AlignHorizontal_Mask;
    return horizontal ? horizontal : Qt::AlignLeft;
}

bool CCellListCtrl::SetHeaderImage(int column, int image)
{
    if (column < 0 || column >= columnCount())
        return false;
    if (!horizontalHeaderItem(column))
        setHorizontalHeaderItem(column, new QTableWidgetItem);
    return m_header->SetItemImage(column, image);
}

int CCellListCtrl::GetHeaderImage(int column) const
{
    return m_header->GetItemImage(column);
}

void CCellListCtrl::SetGridLines(bool on)
{
    setShowGrid(on);
}

void CCellListCtrl::SetFullRowSelect(bool on)
{
    // The flag is read only while painting, so a repaint of the viewport is enough to apply it.
    m_fullRowSelect = on;
    viewport()->update();
}

void CCellListCtrl::SetShowSelectionAlways(bool on)
{
    m_showSelectionAlways = on;
    viewport()->update();
}

// ---- GUI-thread implementations --------------------------------------------------------------------

bool CCellListCtrl::inRange(int row, int column) const
{
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

CellData* CCellListCtrl::cellAt(int row, int column) const
{
    // Null for an index out of range, a row without an item in column 0, or a record vector
    // shorter than the column.
    if (!inRange(row, column))
        return nullptr;
    const QTableWidgetItem* first = item(row, 0);
    if (!first)
        return nullptr;
    // A copy of the shared pointer; column 0's item keeps its own, so the returned pointer stays
    // valid while the row exists.
    const CellRow cells = first->data(CellsRole).value<CellRow>();
    if (!cells || column >= int(cells->size()))
        return nullptr;
    return &(*cells)[size_t(column)];
}

int CCellListCtrl::insertRowNow(int row, const QString& text)
{
    if (row < 0 || columnCount() == 0)
        return -1;
    // An index past the end appends: with 3 rows, row 10 becomes row 3.
    row = std::min(row, rowCount());
    insertRow(row);

    // One record per current column, each starting in the window's text and background colours.
    auto cells = std::make_shared<std::vector<CellData>>(size_t(columnCount()));
    for (CellData& cell : *cells) {
        cell.textColour = m_colours.windowText;
        cell.backgroundColour = m_colours.window;
    }
    for (int column = 0; column < columnCount(); ++column)
        setItem(row, column, new QTableWidgetItem(column == 0 ? text : QString()));
    // The records are attached only after every column has its item, so item(row, 0) exists here.
    item(row, 0)->setData(CellsRole, QVariant::fromValue(CellRow(cells)));
    return row;
}

int CCellListCtrl::setCheckStateNow(int row, int column, int state)
{
    CellData* cell = cellAt(row, column);
    if (!cell)
        return 0;
    // The state is stored as given; -1 takes the box away again, since PaintCell draws a box only
    // for a state other than -1.
    cell->checkState = state;
    redrawCell(row, column);
    updateHeaderBox(column);
    return 1;
}

int CCellListCtrl::getCheckStateNow(int row, int column) const
{
    const CellData* cell = cellAt(row, column);
    // -1 both for an index out of range and for a cell that shows no check box.
    return cell ? cell->checkState : -1;
}

int CCellListCtrl::setCellTextNow(int row, int column, const QString& text)
{
    // Only the index is checked, not the records, so text can be set in a row that has no cell
    // records.
    if (!inRange(row, column))
        return 0;
    writableItem(row, column)->setText(text);
    redrawCell(row, column);
    return 1;
}

int CCellListCtrl::showProgressNow(int row, int column, bool showText, const QString& format)
{
    CellData* cell = cellAt(row, column);
    if (!cell)
        return 0;
    // Starts the bar at 0 % and drops the note of any earlier bar; the format is stored as given.
    cell->showProgress = 1;
    cell->percent = 0;
    cell->showProgressText = showText ? 1 : 0;
    cell->progressFormat = format;
    cell->progressNote.clear();
    redrawCell(row, column);
    return 1;
}

int CCellListCtrl::setProgressPercentNow(int row, int column, int percent)
{
    CellData* cell = cellAt(row, column);
    if (!cell)
        return 0;
    cell->percent = percent;
    redrawCell(row, column);
    return 1;
}

int CCellListCtrl::setProgressNoteNow(int row, int column, const QString& note)
{
    CellData* cell = cellAt(row, column);
    if (!cell)
        return 0;
    // An unchanged note causes no repaint, so sending the same note on every update costs nothing.
    if (cell->progressNote != note) {
        cell->progressNote = note;
        redrawCell(row, column);
    }
    return 1;
}

int CCellListCtrl::deleteRowNow(int row)
{
    if (row < 0 || row >= rowCount())
        return 0;
    // Removing the row deletes its items, and with column 0's item its cell records go too.
    removeRow(row);
    return 1;
}

int CCellListCtrl::deleteAllRowsNow()
{
    setRowCount(0);
    return 1;
}

int CCellListCtrl::selectRowNow(int row)
{
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return 0;
    const QModelIndex index = model()->index(row, 0);
    // Makes the row current without changing the selection, then adds the whole row to what is
    // already selected.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return 1;
}

int CCellListCtrl::getFirstSelectedRowNow() const
{
    // Scans rows from the top; -1 when no row is selected.
    for (int row = 0; row < rowCount(); ++row) {
        if (selectionModel()->isRowSelected(row, QModelIndex()))
            return row;
    }
    return -1;
}

QRect CCellListCtrl::GetCellRect(int row, int column) const
{
    if (!inRange(row, column))
        return QRect();
    QRect rect = visualRect(model()->index(row, column));
    // Column 0 is cut back to end one pixel before column 1 starts: a rectangle 0..119 with column
    // 1 at 100 becomes 0..99.
    if (column == 0 && columnCount() >= 2) {
        const int nextLeft = columnViewportPosition(1);
        if (nextLeft > rect.left() && rect.right() >= nextLeft)
            rect.setRight(nextLeft - 1);
    }
    return rect;
}

void CCellListCtrl::redrawCell(int row, int column)
{
    // The screen reader's view of the cell is updated even when nothing is painted, for example
    // while the list is hidden.
    updateAccessibleCell(row, column);
    const QRect rect = GetCellRect(row, column);
    if (rect.isValid() && viewport()->isVisible())
        viewport()->repaint(rect); // visible before the caller goes on, not at the next paint cycle
}

void CCellListCtrl::SetCheckColumnNames(int column, const QString& headerName, const QString& cellName)
{
    if (QTableWidgetItem* item = column >= 0 && column < columnCount() ? horizontalHeaderItem(column) : nullptr) {
        // The header name becomes the header item's accessible text; the cell name is later read
        // by updateAccessibleCell for every cell of the column. With no header item nothing is
        // stored.
        item->setData(Qt::AccessibleTextRole, headerName);
        item->setData(kCellNameRole, cellName);
    }
}

QTableWidgetItem* CCellListCtrl::writableItem(int row, int column)
{
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, column, it);
    }
    return it;
}

void CCellListCtrl::updateAccessibleCell(int row, int column)
{
    // What a screen reader reads: a check cell as a checkable item with its state, a progress bar as
    // the text it shows; a plain cell reads its own text.
    const CellData* cell = cellAt(row, column);
    if (!cell)
        return;
    const QTableWidgetItem* header = horizontalHeaderItem(column);
    const CellReading reading = ReadingOf(*cell, header ? header->data(kCellNameRole).toString() : QString());
    // A cell with no item yet and nothing to read gets no empty item created for it.
    if (!item(row, column) && reading.name.isEmpty())
        return;
    ApplyReading(*writableItem(row, column), reading);
}

void CCellListCtrl::PaintCell(QPainter& painter, const QRect& cell, int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    const QString text = it ? it->text() : QString();
    const CellData* data = cellAt(row, column);
    // A cell without a record uses the list's window colours.
    const CellPaintColours own = data ? CellPaintColours{data->textColour, data->backgroundColour}
                                      : CellPaintColours{m_colours.windowText, m_colours.window};

    // A progress cell returns before the selection is looked up, so it paints the same whether or
    // not its row is selected.
    if (data && data->showProgress) {
        PaintProgressCell(painter, cell, *data, m_colours);
        return;
    }
    // Selection is looked up on column 0, so a selected row counts as selected in every column.
    const bool selected = selectionModel() && selectionModel()->isSelected(model()->index(row, 0));
    const CellPaintColours colours =
        ResolveCellColours(own, m_colours, selected, m_fullRowSelect, column, hasFocus(), m_showSelectionAlways);
    if (data && data->checkState != -1)
        PaintCheckBoxCell(painter, cell, data->checkState, text, colours, m_colours);
    else
        PaintTextCell(painter, cell, text, GetColumnFormat(column), colours, elideModeOf(column));
}

Qt::TextElideMode CCellListCtrl::elideModeOf(int column) const
{
    const QTableWidgetItem* item = horizontalHeaderItem(column);
    const QVariant mode = item ? item->data(kElideRole) : QVariant();
    // ElideNone when the column's header item has no elide mode set.
    return mode.isValid() ? Qt::TextElideMode(mode.toInt()) : Qt::ElideNone;
}
