#pragma once
// What a screen reader reads for a cell of the list: a check cell as a checkable item with its state
// and its column's name for it, a progress bar as the text it shows; a plain cell reads its own text.
// Plain functions of the cell's record, so the list only hands them its cells. GUI thread.

#include "controls/CellPainter.h"

#include <QString>

class QTableWidgetItem;

struct CellReading
{
    QString name; // empty: the item's own text
    bool checkable = false;
    Qt::CheckState check = Qt::Unchecked;
};

// `checkCellName` is what the cell's column calls each of its check boxes.
CellReading ReadingOf(const CellData& cell, const QString& checkCellName);
// Sets the item's check flag, check state and accessible text to the reading.
void ApplyReading(QTableWidgetItem& item, const CellReading& reading);
