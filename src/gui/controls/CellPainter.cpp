/*
 * Paints the cell list's three kinds of cell with one-pixel lines and fills built from (left, top,
 * right, bottom) edges. The paint functions draw their boxes and bars through the helpers line,
 * fill and sunkenEdge. ResolveCellColours picks the text and background colours from the selection
 * state. FormatProgressText and ProgressCellText build what a progress cell says, both for its
 * painted text and for the screen reader.
 */
#include "controls/CellPainter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Edges of a rectangle, with right and bottom one past the last pixel.
struct Ltrb
{
    int l;
    int t;
    int r;
    int b;
};

Ltrb toLtrb(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}

QRect fromLtrb(int l, int t, int r, int b)
{
    // A right edge left of the left edge, or a bottom above the top, gives an empty rectangle
    // instead of a negative size.
    return QRect(l, t, std::max(0, r - l), std::max(0, b - t));
}

void fill(QPainter& painter, int l, int t, int r, int b, const QColor& colour)
{
    // An empty or inverted span paints nothing.
    if (r > l && b > t)
        painter.fillRect(QRect(l, t, r - l, b - t), colour);
}

// A one-pixel horizontal or vertical line from (x1, y1) up to, not including, (x2, y2).
void line(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& colour)
{
    // The start pixel is always drawn and the end pixel never is. For example, line(0,5,4,5) fills
    // x 0..3, and line(4,5,0,5) fills x 1..4. A single point draws nothing, and so does a
    // diagonal.
    if (y1 == y2) {
        if (x2 > x1)
            fill(painter, x1, y1, x2, y1 + 1, colour);
        else if (x2 < x1)
            fill(painter, x2 + 1, y1, x1 + 1, y1 + 1, colour);
    } else if (x1 == x2) {
        if (y2 > y1)
            fill(painter, x1, y1, x1 + 1, y2, colour);
        else
            fill(painter, x1, y2 + 1, x1 + 1, y1 + 1, colour);
    }
}

// Two-pixel sunken edge: outer shadow/highlight, inner dark shadow/light.
void sunkenEdge(QPainter& painter, Ltrb box, const CellColourTable& table)
{
    // Each ring draws its top and left edges one pixel short of the far corners, while the bottom
    // and right edges run to the end. So the bottom-right colour owns three corners and the
    // top-left colour only the top-left corner. The box then shrinks by one on every side for the
    // second ring, and painting stops once the box is under 2 pixels wide or tall.
    for (int ring = 0; ring < 2; ++ring) {
        const QColor& topLeft = ring == 0 ? table.buttonShadow : table.buttonDarkShadow;
        const QColor& bottomRight = ring == 0 ? table.buttonHighlight : table.buttonLight;
        if (box.r - box.l < 2 || box.b - box.t < 2)
            return;
        line(painter, box.l, box.t, box.r - 1, box.t, topLeft);
        line(painter, box.l, box.t, box.l, box.b - 1, topLeft);
        line(painter, box.l, box.b - 1, box.r, box.b - 1, bottomRight);
        line(painter, box.r - 1, box.t, box.r - 1, box.b, bottomRight);
        box = {box.l + 1, box.t + 1, box.r - 1, box.b - 1};
    }
}

} // namespace

CellColourTable CellColourTable::fromPalette(const QPalette& palette)
{
    CellColourTable t;
    t.buttonFace = palette.color(QPalette::Active, QPalette::Button);
    t.buttonHighlight = palette.color(QPalette::Active, QPalette::Light);
    t.buttonShadow = palette.color(QPalette::Active, QPalette::Dark);
    t.buttonDarkShadow = palette.color(QPalette::Active, QPalette::Shadow);
    t.buttonLight = palette.color(QPalette::Active, QPalette::Midlight);
    t.buttonText = palette.color(QPalette::Active, QPalette::ButtonText);
    // Grey text comes from the Disabled group; every other colour comes from the Active group.
    t.grayText = palette.color(QPalette::Disabled, QPalette::Text);
    t.highlight = palette.color(QPalette::Active, QPalette::Highlight);
    t.highlightText = palette.color(QPalette::Active, QPalette::HighlightedText);
    t.window = palette.color(QPalette::Active, QPalette::Base);
    t.windowText = palette.color(QPalette::Active, QPalette::Text);
    return t;
}

CellPaintColours ResolveCellColours(const CellPaintColours& own, const CellColourTable& table, bool rowSelected,
                                    bool fullRowSelect, int column, bool listHasFocus, bool showSelectionAlways)
{
    // Without full-row select, only column 0 of a selected row is highlighted. Column 2 of that
    // row, for example, keeps its own colours.
    if (!rowSelected || (!fullRowSelect && column != 0))
        return own;
    if (listHasFocus)
        return {table.highlightText, table.highlight};
    if (showSelectionAlways)
        return {table.windowText, table.buttonFace};
    return own;
}

QString FormatProgressText(const QString& format, int percent)
{
    const QString fmt = format.isEmpty() ? QStringLiteral("%d%%") : format;
    QString out;
    bool numberDone = false;
    // Only the first %d is replaced. For example, "%d%d" with 40 gives "40%d", and "%d%%" gives
    // "40%". A % before any other character, or at the very end, is copied as it stands.
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == u'%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (fmt[i + 1] == u'd' && !numberDone) {
                out += QString::number(percent);
                numberDone = true;
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}

QString ProgressCellText(const CellData& cell)
{
    // A negative percent is said as 0. There is no upper limit here, and the note follows after a
    // spaced middle dot.
    const QString percent = FormatProgressText(cell.progressFormat, std::max(0, cell.percent));
    return cell.progressNote.isEmpty() ? percent : percent + QString::fromUtf8(" \u00b7 ") + cell.progressNote;
}

void PaintTextCell(QPainter& painter, const QRect& cell, const QString& text, Qt::Alignment alignment,
                   const CellPaintColours& colours, Qt::TextElideMode elide)
{
    // save and restore keep the clip rectangle and pen from leaking into the next cell.
    painter.save();
    painter.setClipRect(cell);
    painter.fillRect(cell, colours.background);
    if (!text.isEmpty()) {
        painter.setPen(colours.text);
        // Only the horizontal bits of alignment are used, and the text is always centred
        // vertically. With no horizontal bit, the text is aligned left.
        const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
        const QString shown =
            elide == Qt::ElideNone ? text : painter.fontMetrics().elidedText(text, elide, cell.width());
        painter.drawText(cell, int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }
    painter.restore();
}

QRect CheckBoxSquare(const QRect& cell, bool hasText)
{
    const Ltrb c = toLtrb(cell);
    // The side is one pixel less than the cell height. For the cell (0,0,100,20), side is 19. With
    // text the square starts at x 9. Without text it starts at 50 - 9 - 1 = 40, which roughly
    // centres it.
    const int side = c.b - c.t - 1;
    const int left = hasText ? c.l + 9 : c.l + (c.r - c.l) / 2 - (c.b - 1 - c.t) / 2 - 1;
    return QRect(left, c.t, std::max(0, side), std::max(0, side));
}

void PaintCheckMark(QPainter& painter, int right, int top)
{
    static const int drop[7] = {0, 1, 2, 3, 4, 3, 2};
    // Stroke i stands at x = right - i and runs down for three pixels from top + drop[i]. The end
    // pixel is excluded by line.
    for (int i = 0; i < 7; ++i)
        line(painter, right - i, top + drop[i], right - i, top + drop[i] + 3, Qt::black);
}

void PaintCheckBoxCell(QPainter& painter, const QRect& cell, int checkState, const QString& text,
                       const CellPaintColours& colours, const CellColourTable& table)
{
    const Ltrb c = toLtrb(cell);
    painter.save();
    painter.setClipRect(cell);
    fill(painter, c.l, c.t, c.r, c.b, colours.background);

    Ltrb box = toLtrb(CheckBoxSquare(cell, !text.isEmpty()));
    // The white fill covers the whole square, but the frame starts one pixel further right. In the
    // example square, the frame's left edge is at x 41 instead of 40.
    fill(painter, box.l, box.t, box.r, box.b, table.window);
    box.l += 1;
    sunkenEdge(painter, box, table);

    // The mark's position is measured from the shifted box.
    if (checkState == 1)
        PaintCheckMark(painter, box.l + 9, box.t + 3);

    if (!text.isEmpty()) {
        painter.setPen(colours.text);
        // The text starts 4 pixels right of the box's right edge and is clipped to the cell.
        painter.drawText(fromLtrb(box.r + 4, c.t, c.r, c.b), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         text);
    }
    painter.restore();
}

void PaintProgressCell(QPainter& painter, const QRect& cell, const CellData& data, const CellColourTable& table)
{
    const Ltrb c = toLtrb(cell);
    // The frame is inset from the cell. For the cell 0..100 by 0..20, it gives l=1, t=0, r=98 and
    // b=19, and the bottom line is drawn to r+1 so it meets the right edge's column.
    const int l = c.l + 1;
    const int t = c.t;
    const int r = c.r - 2;
    const int b = c.b - 1;
    painter.save();
    painter.setClipRect(cell);

    line(painter, l, b, r + 1, b, table.buttonShadow);
    line(painter, l, t, r, t, table.buttonShadow);
    line(painter, l, t, l, b, table.buttonShadow);
    line(painter, r, t, r, b, table.buttonShadow);
    fill(painter, l + 1, t + 1, r, b, QColor(224, 224, 224));
    line(painter, l + 1, t + 1, r, t + 1, Qt::black);
    line(painter, l + 1, t + 1, l + 1, b, Qt::black);

    // With a percent of 0 or less, the empty frame is drawn and no text is shown, even when
    // showProgressText is set.
    if (data.percent <= 0) {
        painter.restore();
        return;
    }

    // Callers keep the percent within 0..100; anything above fills the bar and never paints past it.
    const int percent = std::min(data.percent, 100);
    // m is where the filled part ends. With l=1, r=98 and 50 percent, m = 3 + 95*50/100 = 50, so
    // the bar fills x 3..49.
    const int m = l + 2 + (r - l - 2) * percent / 100;
    fill(painter, l + 2, t + 2, m, b, table.highlight);
    const QRect filled = fromLtrb(l + 2, t + 2, m, b);
    const QRect rest = fromLtrb(m + 1, t + 2, r, b);

    if (data.showProgressText) {
        const QString text = ProgressCellText(data);
        const QRect textRect = fromLtrb(l + 1, t + 2, r - 1, b - 1);
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // The same text is drawn twice. The first pass is clipped to the filled part and uses the
        // cell's background colour; the second is clipped to the rest and uses its text colour.
        // Each clip is cut to the cell.
        painter.setClipRect(filled.intersected(cell));
        painter.setPen(data.backgroundColour);
        painter.drawText(textRect, flags, text);
        painter.setClipRect(rest.intersected(cell));
        painter.setPen(data.textColour);
        painter.drawText(textRect, flags, text);
        painter.setClipping(false);
    }
    painter.restore();
}
