/*
 * Works out what a screen reader hears for one cell and writes it onto that cell's table item.
 * ReadingOf derives the reading from the record alone, and ApplyReading puts it on the item's
 * flags, check-state role and accessible-text role.
 */
#include "controls/CellAccessibility.h"

#include <QTableWidgetItem>

#include <algorithm>

CellReading ReadingOf(const CellData& cell, const QString& checkCellName)
{
    CellReading reading;
    // A progress cell is never checkable, even when its record also holds a check state of 0 or 1.
    // The progress text takes precedence over the check box.
    reading.checkable = !cell.showProgress && cell.checkState != -1;
    if (cell.showProgress) {
        reading.name = ProgressCellText(cell);
    } else if (reading.checkable) {
        reading.name = checkCellName;
        reading.check = cell.checkState == 1 ? Qt::Checked : Qt::Unchecked;
    }
    return reading;
}

void ApplyReading(QTableWidgetItem& item, const CellReading& reading)
{
    const Qt::ItemFlags flags =
        reading.checkable ? item.flags() | Qt::ItemIsUserCheckable : item.flags() & ~Qt::ItemIsUserCheckable;
    // setFlags runs only when the checkable bit really changes, so an item whose flags already
    // match gets no flag change.
    if (flags != item.flags())
        item.setFlags(flags);
    item.setData(Qt::CheckStateRole, reading.checkable ? QVariant(int(reading.check)) : QVariant());
    item.setData(Qt::AccessibleTextRole, reading.name.isEmpty() ? QVariant() : QVariant(reading.name));
}
