#pragma once
// The per-cell record of the cell list and the pixel rules that paint its three kinds of cell (text,
// check box, progress bar). Pure painting on any QPainter, so the geometry can be checked on an image.
// Rectangles are taken as (left, top, right, bottom) with right and bottom exclusive, and every line
// leaves out its end point, the way the original drawing code counted pixels.
// GUI thread (or any thread painting on its own QImage).

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

// One cell of a row. A row keeps one record per column that existed when the row was inserted.
struct CellData
{
    QColor textColour;
    QColor backgroundColour;
    int showProgress = 0;     // the cell is drawn as a progress bar
    int percent = 0;          // progress, callers keep it in 0..100
    QString progressFormat;   // one "%d" placeholder; empty means "%d%%"
    int showProgressText = 1; // draw the percentage over the bar
    QString progressNote;     // said after the percentage ("1:12 left"); empty: nothing
    int checkState = -1;      // -1: no check box, 0: unchecked, 1: checked
};

// The system colours the list and its header paint with; refreshed when the palette changes.
struct CellColourTable
{
    QColor buttonFace;
    QColor buttonHighlight;  // light edge of 3-D frames
    QColor buttonShadow;     // dark edge of 3-D frames, progress frame
    QColor buttonDarkShadow; // inner dark edge of a sunken box
    QColor buttonLight;      // inner light edge of a sunken box
    QColor buttonText;
    QColor grayText;
    QColor highlight;
    QColor highlightText;
    QColor window;
    QColor windowText;

    static CellColourTable fromPalette(const QPalette& palette);
};

// Colours a cell is painted with after the selection rule.
struct CellPaintColours
{
    QColor text;
    QColor background;
};

// Selection rule for check-box and text cells: a selected row (or only its column 0 without full-row
// select) takes highlight colours while the list has focus; without focus it takes window text on
// button face when the list keeps showing its selection, else the cell's own colours.
CellPaintColours ResolveCellColours(const CellPaintColours& own, const CellColourTable& table, bool rowSelected,
                                    bool fullRowSelect, int column, bool listHasFocus, bool showSelectionAlways);

// The progress text: the first "%d" becomes the percent and "%%" a single "%"; anything else stays as
// written (the format never reaches printf). An empty format means "%d%%".
QString FormatProgressText(const QString& format, int percent);

// What a progress cell says: its formatted percentage, then its note after a middle dot.
QString ProgressCellText(const CellData& cell);

// `elide` other than Qt::ElideNone shortens a text wider than the cell instead of clipping it.
void PaintTextCell(QPainter& painter, const QRect& cell, const QString& text, Qt::Alignment alignment,
                   const CellPaintColours& colours, Qt::TextElideMode elide = Qt::ElideNone);
void PaintCheckBoxCell(QPainter& painter, const QRect& cell, int checkState, const QString& text,
                       const CellPaintColours& colours, const CellColourTable& table);
// Progress bars ignore the selection: `cell` supplies the text, background and progress fields.
void PaintProgressCell(QPainter& painter, const QRect& cell, const CellData& data, const CellColourTable& table);

// Where the check box of a cell lies: its square before the one-pixel shift for the sunken edge.
QRect CheckBoxSquare(const QRect& cell, bool hasText);
// The check mark: seven black strokes three pixels tall, the rightmost at x = `right`, starting at
// y = `top`. Shared by check-box cells and the header's check images.
void PaintCheckMark(QPainter& painter, int right, int top);
