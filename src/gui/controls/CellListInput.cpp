// What the user does to the list: a click or Space toggles a check box, a click on the header's box
// checks or clears the whole column, and a pointer resting on a cell shows its tooltip or the whole
// of a text cut off. Apart from the cell records and painting (CCellListCtrl.cpp), which every
// thread's operations share; these come from the user alone, on the GUI thread.

#include "controls/CCellListCtrl.h"

#include "controls/CCellHeaderCtrl.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

void CCellListCtrl::toggleCheckBox(int row, int column)
{
    CellData* cell = cellAt(row, column);
    if (!cell || cell->checkState == -1)
        return;
    cell->checkState = cell->checkState == 1 ? 0 : 1;
    redrawCell(row, column);
    emit checkBoxClicked(row, column);
    updateHeaderBox(column);
}

void CCellListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        const int row = rowAt(point.y());
        if (row >= 0) {
            for (int column = 0; column < columnCount(); ++column) {
                if (GetCellRect(row, column).contains(point)) {
                    toggleCheckBox(row, column);
                    break;
                }
            }
        }
    }
    // Always on to the default handling, so the click selects the row as well.
    QTableWidget::mousePressEvent(event);
}

void CCellListCtrl::keyPressEvent(QKeyEvent* event)
{
    // Space toggles the current row's check box, the keyboard's way of clicking it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        const int row = currentIndex().row();
        for (int column = 0; column < columnCount(); ++column) {
            const CellData* cell = cellAt(row, column);
            if (cell && cell->checkState != -1) {
                toggleCheckBox(row, column);
                event->accept();
                return;
            }
        }
    }
    QTableWidget::keyPressEvent(event);
}

void CCellListCtrl::updateHeaderBox(int column)
{
    if (GetHeaderImage(column) == 0)
        return;
    int checked = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const CellData* cell = cellAt(row, column);
        if (cell && cell->checkState == 1)
            ++checked;
    }
    m_header->SetItemImage(column, checked == rowCount() ? 2 : 1);
}

void CCellListCtrl::onHeaderClicked(int column)
{
    const int image = GetHeaderImage(column);
    if (image == 0)
        return;
    m_header->SetItemImage(column, image == 1 ? 2 : 1);
    for (int row = 0; row < rowCount(); ++row) {
        CellData* cell = cellAt(row, column);
        if (cell && cell->checkState != -1) {
            cell->checkState = image == 1 ? 1 : 0;
            redrawCell(row, column);
        }
    }
}

bool CCellListCtrl::viewportEvent(QEvent* event)
{
    // A text that does not fit its cell (a long path) shows in full as a tooltip.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QTableWidgetItem* it = index.isValid() ? item(index.row(), index.column()) : nullptr;
        const CellData* cell = index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
        const QString text = it && !(cell && cell->showProgress) ? it->text() : QString();
        const QString own = it ? it->toolTip() : QString();
        const QRect rect = index.isValid() ? GetCellRect(index.row(), index.column()) : QRect();
        if (!own.isEmpty())
            QToolTip::showText(help->globalPos(), own, viewport(), rect);
        else if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > rect.width())
            QToolTip::showText(help->globalPos(), text, viewport(), rect);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

void CCellListCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_colours = CellColourTable::fromPalette(palette());
    QTableWidget::changeEvent(event);
}
