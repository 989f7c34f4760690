// Pixel rules of the three cell kinds, drawn on an offscreen image with fixed colours.

#include "controls/CellPainter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Every image starts in this colour, so a pixel still holding it was left untouched by the
// painter.
const QColor Sentinel(1, 2, 3);
// Each colour role gets a distinct value, so countColour can tell which rule drew a pixel.
const QColor Shadow(128, 128, 128);
const QColor Highlight(0, 0, 200);
const QColor Grey(224, 224, 224);
const QColor TextRed(255, 0, 0);
const QColor BackGreen(0, 255, 0);

// highlightText and windowText sit one step away from white and black, so pixels compared with
// Qt::white or Qt::black cannot come from them.
CellColourTable table()
{
    CellColourTable t;
    t.buttonFace = QColor(212, 208, 200);
    t.buttonHighlight = QColor(250, 250, 250);
    t.buttonShadow = Shadow;
    t.buttonDarkShadow = QColor(64, 64, 64);
    t.buttonLight = QColor(230, 230, 230);
    t.buttonText = Qt::black;
    t.grayText = QColor(100, 100, 100);
    t.highlight = Highlight;
    t.highlightText = QColor(255, 255, 254);
    t.window = QColor(255, 255, 255);
    t.windowText = QColor(0, 0, 1);
    return t;
}

QImage blank(int width, int height)
{
    // RGB32 carries no alpha, so pixelColor comparisons are exact.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Sentinel);
    return image;
}

void setCrispFont(QPainter& painter)
{
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    // Without antialiasing every glyph pixel is exactly the pen colour, which lets the tests count
    // text pixels by colour.
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
}

// Paints a 20-pixel-high progress cell at the origin with red text on green background; showText
// false turns the percent text off.
QImage paintProgress(int width, int percent, bool showText = true)
{
    QImage image = blank(width, 20);
    CellData data;
    data.textColour = TextRed;
    data.backgroundColour = BackGreen;
    data.showProgress = 1;
    data.percent = percent;
    data.showProgressText = showText ? 1 : 0;
    QPainter painter(&image);
    setCrispFont(painter);
    PaintProgressCell(painter, QRect(0, 0, width, 20), data, table());
    return image;
}

// Counts pixels of the colour over all rows, for columns fromX up to but not including toX.
int countColour(const QImage& image, const QColor& colour, int fromX, int toX)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

class CellPainterTest : public QObject
{
    Q_OBJECT
private slots:
    void progressFrameAndEmptyBarAtZero();
    void progressFillEdges_data();
    void progressFillEdges();
    void progressTextOneAndHundredPercent();
    void progressAbove100NeverPaintsPastTheFrame();
    void progressFormat_data();
    void progressFormat();
    void checkBoxCentredWithoutText();
    void checkBoxBesideTextAndUnchecked();
    void textCellFollowsColumnAlignment();
    void selectionColours_data();
    void selectionColours();
};

void CellPainterTest::progressFrameAndEmptyBarAtZero()
{
    // Cell L=0, R=102, T=0, B=20: frame l=1, t=0, r=100, b=19.
    const QImage image = paintProgress(102, 0);
    QCOMPARE(image.pixelColor(0, 10), Sentinel);   // left of the frame untouched
    QCOMPARE(image.pixelColor(101, 10), Sentinel); // right of the frame untouched
    QCOMPARE(image.pixelColor(1, 0), Shadow);      // top
    QCOMPARE(image.pixelColor(99, 0), Shadow);
    QCOMPARE(image.pixelColor(1, 19), Shadow); // bottom reaches r
    QCOMPARE(image.pixelColor(100, 19), Shadow);
    QCOMPARE(image.pixelColor(1, 10), Shadow);   // left
    QCOMPARE(image.pixelColor(100, 10), Shadow); // right
    // Inside the grey frame a black line runs along the top and left of the interior.
    QCOMPARE(image.pixelColor(2, 1), QColor(Qt::black));  // inner shadow corner
    QCOMPARE(image.pixelColor(99, 1), QColor(Qt::black)); // inner shadow top
    QCOMPARE(image.pixelColor(2, 18), QColor(Qt::black)); // inner shadow left
    // The rest of the interior, from (3, 2) to (99, 18), is the empty bar's grey.
    QCOMPARE(image.pixelColor(3, 2), Grey);
    QCOMPARE(image.pixelColor(99, 18), Grey);
    // An empty bar has neither fill nor text.
    QCOMPARE(countColour(image, Highlight, 0, 102), 0);
    QCOMPARE(countColour(image, TextRed, 0, 102), 0);
    QCOMPARE(countColour(image, BackGreen, 0, 102), 0);
}

void CellPainterTest::progressFillEdges_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("firstFilled"); // -1: no fill at all
    QTest::addColumn<int>("lastFilled");
    // Frame l = 1 and r = 100, so the fill starts at l + 2 = 3 and m = 3 + 97 * 50 / 100 = 51; x
    // 3..50 are filled and 51 is the edge.
    QTest::newRow("50 % of a 102-pixel cell fills x 3..50, the rest starts at 52") << 102 << 50 << 3 << 50;
    // Width 202 gives r = 200 and 197 * 1 / 100 = 1, so m = 4 and only x 3 is filled.
    QTest::newRow("1 % of a 202-pixel cell is a one-pixel bar") << 202 << 1 << 3 << 3;
    // 97 * 1 / 100 truncates to 0, so m = 3 and nothing is filled.
    QTest::newRow("1 % of a 102-pixel cell rounds down to no bar") << 102 << 1 << -1 << -1;
    // 97 * 100 / 100 = 97 gives m = 100, so x 3..99 are filled up to the frame at 100.
    QTest::newRow("100 % fills up to the right border") << 102 << 100 << 3 << 99;
    QTest::newRow("negative percent is an empty bar") << 102 << -5 << -1 << -1;
}

void CellPainterTest::progressFillEdges()
{
    QFETCH(int, width);
    QFETCH(int, percent);
    QFETCH(int, firstFilled);
    QFETCH(int, lastFilled);
    const QImage image = paintProgress(width, percent, false);
    const int y = 18; // bottom row of the fill, below any text
    for (int x = 0; x < width; ++x) {
        const bool filled = firstFilled >= 0 && x >= firstFilled && x <= lastFilled;
        QVERIFY2((image.pixelColor(x, y) == Highlight) == filled, qPrintable(QString("x=%1").arg(x)));
        // Row 2 is the top interior row, so the fill must span the full inner height, not just the
        // bottom.
        QVERIFY2((image.pixelColor(x, 2) == Highlight) == filled, qPrintable(QString("top x=%1").arg(x)));
    }
    // width - 2 is the frame's right line r, which the fill must not cover.
    QCOMPARE(image.pixelColor(width - 2, y), Shadow); // the right frame line stays
}

void CellPainterTest::progressTextOneAndHundredPercent()
{
    // At 1 % with no visible fill the whole text is in the text colour.
    QImage image = paintProgress(102, 1);
    QVERIFY(countColour(image, TextRed, 0, 102) > 0);
    QCOMPARE(countColour(image, BackGreen, 0, 102), 0);

    // At 100 % the text lies on the fill and is drawn in the background colour only.
    image = paintProgress(102, 100);
    QVERIFY(countColour(image, BackGreen, 0, 102) > 0);
    QCOMPARE(countColour(image, TextRed, 0, 102), 0);

    // At 50 % "50%" straddles the edge: background colour on the fill, text colour on the rest.
    image = paintProgress(102, 50);
    // The fill edge is x 51 here: background-coloured text lies only left of it, text-coloured
    // pixels only from 52, and column 51 holds neither.
    QVERIFY(countColour(image, BackGreen, 0, 51) > 0);
    QCOMPARE(countColour(image, BackGreen, 51, 102), 0);
    QVERIFY(countColour(image, TextRed, 52, 102) > 0);
    QCOMPARE(countColour(image, TextRed, 0, 52), 0);

    // Text switched off: no text at all.
    image = paintProgress(102, 50, false);
    QCOMPARE(countColour(image, BackGreen, 0, 102) + countColour(image, TextRed, 0, 102), 0);
}

void CellPainterTest::progressAbove100NeverPaintsPastTheFrame()
{
    // 250 % is held at the frame: the fill ends at x 99 as at 100 %, the frame stays at 100 and x
    // 101 is untouched.
    const QImage image = paintProgress(102, 250, false);
    QCOMPARE(image.pixelColor(99, 18), Highlight);
    QCOMPARE(image.pixelColor(100, 18), Shadow);
    QCOMPARE(image.pixelColor(101, 18), Sentinel);
}

void CellPainterTest::progressFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    // Each row gives a format, a percent and the exact text FormatProgressText must return; %d
    // takes the percent and %% gives one percent sign.
    QTest::newRow("empty format shows the percent sign") << QString() << 42 << "42%";
    QTest::newRow("own format with words") << "Done %d%%" << 7 << "Done 7%";
    // Only the first %d is replaced; a later %d, like %s below, stays as written.
    QTest::newRow("a second placeholder is left as written") << "%d of %d" << 3 << "3 of %d";
    QTest::newRow("a string placeholder never reads memory") << "%s %d" << 5 << "%s 5";
    // A % with nothing after it is kept as it is.
    QTest::newRow("trailing lone percent") << "%d%" << 9 << "9%";
}

void CellPainterTest::progressFormat()
{
    QFETCH(QString, format);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QCOMPARE(FormatProgressText(format, percent), text);
}

void CellPainterTest::checkBoxCentredWithoutText()
{
    // Cell (0, 0, 60, 20): side 19, left 0 + 30 - 9 - 1 = 20, shifted to 21 for the edge.
    QImage image = blank(60, 20);
    {
        QPainter painter(&image);
        PaintCheckBoxCell(painter, QRect(0, 0, 60, 20), 1, QString(), {TextRed, BackGreen}, table());
    }
    // Without text CheckBoxSquare returns the unshifted square at x 20; the painted box starts one
    // pixel further right, so x 20 keeps a white fill.
    QCOMPARE(CheckBoxSquare(QRect(0, 0, 60, 20), false), QRect(20, 0, 19, 19));
    QCOMPARE(image.pixelColor(5, 10), BackGreen);       // cell background
    QCOMPARE(image.pixelColor(19, 10), BackGreen);      // left of the box
    QCOMPARE(image.pixelColor(20, 10), QColor(Qt::white)); // box column before the shift
    QCOMPARE(image.pixelColor(21, 10), Shadow);         // sunken edge outer left
    QCOMPARE(image.pixelColor(39, 10), BackGreen);      // right of the box
    QCOMPARE(image.pixelColor(30, 19), BackGreen);      // bottom row B-1 is outside the box

    // Seven strokes of three pixels from x0 = 21 + 9 = 30, y0 = 3.
    const int drop[7] = {0, 1, 2, 3, 4, 3, 2};
    for (int i = 0; i < 7; ++i) {
        const int x = 30 - i;
        // Every pixel of those columns outside its stroke must be non-black.
        for (int y = 0; y < 20; ++y) {
            const bool mark = y >= 3 + drop[i] && y < 6 + drop[i];
            QVERIFY2((image.pixelColor(x, y) == QColor(Qt::black)) == mark,
                     qPrintable(QString("x=%1 y=%2").arg(x).arg(y)));
        }
    }
    // Pixels just beside the strokes stay white.
    QCOMPARE(image.pixelColor(31, 4), QColor(Qt::white));
    QCOMPARE(image.pixelColor(23, 6), QColor(Qt::white));
}

void CellPainterTest::checkBoxBesideTextAndUnchecked()
{
    QImage image = blank(200, 20);
    {
        QPainter painter(&image);
        setCrispFont(painter);
        PaintCheckBoxCell(painter, QRect(0, 0, 200, 20), 0, QStringLiteral("Movie"), {TextRed, BackGreen}, table());
    }
    // With text the square moves to x 9; its right edge 9 + 19 = 28 is where the 4-pixel gap
    // before the text is measured.
    QCOMPARE(CheckBoxSquare(QRect(0, 0, 200, 20), true), QRect(9, 0, 19, 19));
    QCOMPARE(image.pixelColor(9, 10), QColor(Qt::white));
    QCOMPARE(image.pixelColor(10, 10), Shadow);
    // Unchecked: nothing black inside the box apart from its dark inner edge.
    QCOMPARE(countColour(image, Qt::black, 12, 27), 0);
    // The text starts 4 pixels right of the box (box right edge 28).
    QCOMPARE(countColour(image, TextRed, 0, 32), 0);
    QVERIFY(countColour(image, TextRed, 32, 200) > 0);
}

void CellPainterTest::textCellFollowsColumnAlignment()
{
    // Returns the first and last x of text-coloured pixels and the number of pixels that are
    // neither text nor background colour.
    auto textSpan = [](Qt::Alignment alignment) {
        QImage image = blank(200, 20);
        QPainter painter(&image);
        setCrispFont(painter);
        PaintTextCell(painter, QRect(0, 0, 200, 20), QStringLiteral("00:01:02"), alignment, {TextRed, BackGreen});
        // The painter must end before the image is read.
        painter.end();
        int first = 200, last = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                if (image.pixelColor(x, y) == TextRed) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // The whole cell is filled with the background first.
        const int other = 200 * 20 - countColour(image, TextRed, 0, 200) - countColour(image, BackGreen, 0, 200);
        return std::tuple(first, last, other);
    };
    const auto [leftFirst, leftLast, leftOther] = textSpan(Qt::AlignLeft);
    const auto [centreFirst, centreLast, centreOther] = textSpan(Qt::AlignHCenter);
    const auto [rightFirst, rightLast, rightOther] = textSpan(Qt::AlignRight);
    QVERIFY(leftFirst <= 2);
    QVERIFY(rightLast >= 196);
    // The midpoint of the centred text must lie within 3 pixels of the cell's centre x 100.
    QVERIFY(std::abs((centreFirst + centreLast) / 2 - 100) <= 3);
    QCOMPARE(leftOther + centreOther + rightOther, 0);
}

void CellPainterTest::selectionColours_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("fullRow");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("showAlways");
    QTest::addColumn<int>("expected"); // 0 own, 1 highlight, 2 window text on button face
    QTest::newRow("unselected row keeps its colours") << false << true << 0 << true << true << 0;
    QTest::newRow("selected full row with focus is highlighted") << true << true << 3 << true << true << 1;
    QTest::newRow("selected column 0 without full-row select is highlighted") << true << false << 0 << true << false << 1;
    QTest::newRow("other columns without full-row select keep their colours") << true << false << 2 << true << true << 0;
    QTest::newRow("no focus, selection always shown: button face") << true << true << 1 << false << true << 2;
    QTest::newRow("no focus, selection not always shown: own colours") << true << true << 1 << false << false << 0;
}

void CellPainterTest::selectionColours()
{
    QFETCH(bool, selected);
    QFETCH(bool, fullRow);
    QFETCH(int, column);
    QFETCH(bool, focus);
    QFETCH(bool, showAlways);
    QFETCH(int, expected);
    const CellColourTable t = table();
    const CellPaintColours own{TextRed, BackGreen};
    // The arguments follow the data columns: selected, full-row select, column, focus, and whether
    // the selection stays shown without focus.
    const CellPaintColours got = ResolveCellColours(own, t, selected, fullRow, column, focus, showAlways);
    // want[expected] is the pair the row names: own colours, highlight text on highlight, or
    // window text on button face.
    const CellPaintColours want[3] = {own, {t.highlightText, t.highlight}, {t.windowText, t.buttonFace}};
    QCOMPARE(got.text, want[expected].text);
    QCOMPARE(got.background, want[expected].background);
}

QTEST_MAIN(CellPainterTest)
#include "CellPainterTest.moc"
