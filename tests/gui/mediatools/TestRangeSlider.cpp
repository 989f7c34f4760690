// The two-thumb range slider: normalisation and its notifications, the pixel geometry on a painted
// image, dragging the thumbs and the band, the arrow keys, focus painting and an empty scale.

#include "mediatools/CRangeSlider.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Collects the first argument of each recorded rangeChanged emission, in emission order, so a
// whole sequence of codes can be compared with one list. A spy that recorded nothing gives an
// empty list.
QList<int> codes(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& args : spy)
        out << args.at(0).toInt();
    return out;
}

// The image is filled with magenta first, so any pixel the slider leaves unpainted stays magenta
// and cannot match an expected grey, black, white or face colour by chance.
QImage painted(CRangeSlider& s)
{
    QImage image(s.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    s.render(&image);
    return image;
}

} // namespace

// Each test gets a new 260×20 slider from init with scale 0..100 and range 25..75. Tests that need
// another scale set it themselves.
class TestRangeSlider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void normalisation_data();
    void normalisation();
    void geometryOfTheWorkedExample();
    void dragLeftThumbStopsAtTheRightOne();
    void dragRightThumbStopsAtTheEnds();
    void dragBandKeepsItsWidthAgainstEitherEnd();
    void arrowKeys_data();
    void arrowKeys();
    void focusDrawsARectangleInsideTheBand();
    void emptyScaleKeepsBothThumbsAtTheStart();

private:
    // Press at `from`, move to each of `to`, release at the last.
    void drag(QPoint from, std::initializer_list<QPoint> to)
    {
        // Each move is built by hand with Qt::NoButton as its cause and LeftButton as the held
        // button, the state a move carries while the press lasts.
        QTest::mousePress(m_s.get(), Qt::LeftButton, Qt::NoModifier, from);
        // Starts at the press point, so with an empty list the release lands where the press was.
        QPoint last = from;
        for (QPoint p : to) {
            QMouseEvent move(QEvent::MouseMove, p, m_s->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_s.get(), &move);
            last = p;
        }
        QTest::mouseRelease(m_s.get(), Qt::LeftButton, Qt::NoModifier, last);
    }
    // Uses (left + left + width) / 2 rather than QRect::center, which works from right() = left +
    // width - 1. For the left hit rect (59, 1, 12, 17) this gives (65, 9), where center() would
    // give (64, 9).
    QPoint centreOf(const QRect& r)
    {
        return QPoint((r.x() + r.x() + r.width()) / 2, (r.y() + r.y() + r.height()) / 2);
    }

    // Reset in cleanup, so no widget outlives its test.
    std::unique_ptr<CRangeSlider> m_s;
};

void TestRangeSlider::init()
{
    // The scale is set before the range, so 25..75 is normalised against 0..100. Waiting for
    // exposure lets the painting, focus and mouse tests act on a shown window.
    m_s = std::make_unique<CRangeSlider>();
    m_s->resize(260, 20);
    m_s->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_s.get()));
    m_s->SetMinMax(0, 100);
    m_s->SetRange(25, 75);
}

void TestRangeSlider::cleanup()
{
    m_s.reset();
}

// Each row gives the requested ends, the ends expected back and the codes expected. In these rows
// code 0 goes with moving the left end and code 1 with moving the right end. Ends outside the
// scale are pulled to its nearest end, and an inverted pair inside the scale is kept as given.
void TestRangeSlider::normalisation_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("a range inside the scale moves nothing and sends nothing")
        << 10.0 << 90.0 << 10.0 << 90.0 << QList<int>{};
    QTest::newRow("an inverted range inside the scale stays inverted") << 80.0 << 20.0 << 80.0 << 20.0 << QList<int>{};
    QTest::newRow("a left end below the scale is raised") << -10.0 << 50.0 << 0.0 << 50.0 << QList<int>{0};
    QTest::newRow("a right end above the scale is lowered") << 30.0 << 130.0 << 30.0 << 100.0 << QList<int>{1};
    // The left end is raised to 0 first (code 0). The right end, now before it, is brought up to
    // it (code 1), giving 0..0.
    QTest::newRow("both below the scale: left raised, then right follows")
        << -20.0 << -10.0 << 0.0 << 0.0 << QList<int>{0, 1};
    QTest::newRow("both above the scale: right lowered, then left follows")
        << 120.0 << 150.0 << 100.0 << 100.0 << QList<int>{1, 0};
}

// The spy is made after init's SetRange, so only this call's notifications are counted. l and r
// start at -1, a value no row expects, so a GetRange that wrote nothing fails.
void TestRangeSlider::normalisation()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    m_s->SetRange(a, b);
    double l = -1, r = -1;
    m_s->GetRange(l, r);
    QFETCH(double, left);
    QFETCH(double, right);
    QCOMPARE(l, left);
    QCOMPARE(r, right);
    QFETCH(QList<int>, sent);
    QCOMPARE(codes(spy), sent);
}

// The numbers follow from the 260-pixel width. The track is 260 - 2×15 = 230 pixels. 25 maps to
// 230×0.25 = 57.5, shown as 58, and 75 maps to 172.5, shown as 173. The right thumb is drawn one
// thumb width further on, at 173 + 15 = 188.
void TestRangeSlider::geometryOfTheWorkedExample()
{
    QCOMPARE(m_s->thumbSize(), 15);
    QCOMPARE(m_s->trackLength(), 230);
    QCOMPARE(m_s->pixelOf(25), 58);
    QCOMPARE(m_s->pixelOf(75), 173);
    // Hit areas: the thumbs 58..73 and 188..203 less one pixel at left/top and two at right/bottom.
    QCOMPARE(m_s->leftThumbRect(), QRect(59, 1, 71 - 59, 18 - 1));
    QCOMPARE(m_s->rightThumbRect(), QRect(189, 1, 201 - 189, 18 - 1));

    // Swapped arguments give the same scale.
    m_s->SetMinMax(100, 0);
    // The range stays 25..75, so the image below checks the same geometry after the swap.
    QCOMPARE(m_s->minValue(), 0.0);
    QCOMPARE(m_s->maxValue(), 100.0);

    // Row 3 is read across both thumbs. It shows grey track outside the thumbs, a black border at
    // each thumb's first and last column, the button face inside each thumb, and the white band
    // between the thumbs.
    const QImage img = painted(*m_s);
    const QColor face = m_s->palette().color(QPalette::Button);
    const int y = 3; // above the triangles
    auto at = [&](int x) { return QColor(img.pixel(x, y)); };
    QCOMPARE(at(57), QColor(128, 128, 128)); // track before the left thumb
    QCOMPARE(at(58), QColor(Qt::black));     // left thumb's border
    QCOMPARE(at(65), face);
    QCOMPARE(at(72), QColor(Qt::black));
    // Column 73 is still track grey. The left thumb ends at 72 and the band begins only at 74.
    QCOMPARE(at(73), QColor(128, 128, 128));
    QCOMPARE(at(74), QColor(Qt::white)); // the band
    QCOMPARE(at(187), QColor(Qt::white));
    QCOMPARE(at(188), QColor(Qt::black)); // right thumb's border
    QCOMPARE(at(195), face);
    QCOMPARE(at(202), QColor(Qt::black));
    QCOMPARE(at(203), QColor(128, 128, 128));
    // The left thumb's triangle points right: black at its left side, face colour at its tip's right.
    QCOMPARE(QColor(img.pixel(58 + 5, 10)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(58 + 11, 10)), face);
    // The right thumb's triangle points left.
    QCOMPARE(QColor(img.pixel(188 + 10, 10)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(188 + 3, 10)), face);
}

void TestRangeSlider::dragLeftThumbStopsAtTheRightOne()
{
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    const QPoint grab = centreOf(m_s->leftThumbRect());
    // Ten pixels right is ten pixels of the 230-pixel track.
    drag(grab, {grab + QPoint(23, 0)});
    // 23 pixels is a tenth of the 230-pixel track, so a tenth of the scale: 25 + 10 = 35. The 0.6
    // tolerance allows for pixel rounding.
    QVERIFY(qAbs(m_s->leftValue() - 35.0) < 0.6);
    QCOMPARE(codes(spy).last(), 0);
    // After the release the slider no longer reports a drag in progress.
    QVERIFY(!m_s->isTracking());

    // Dragged far past the right thumb, the left end stops at the right end's value, 75, and the
    // right end stays. Dragged far to the left, it stops at the scale's start.
    drag(centreOf(m_s->leftThumbRect()), {QPoint(255, 10)});
    QCOMPARE(m_s->leftValue(), 75.0);
    QCOMPARE(m_s->rightValue(), 75.0);
    drag(centreOf(m_s->leftThumbRect()), {QPoint(-50, 10)});
    QCOMPARE(m_s->leftValue(), 0.0);
}

void TestRangeSlider::dragRightThumbStopsAtTheEnds()
{
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    // x = 400 lies beyond the widget, and the right end stops at the scale's end with one
    // notification, code 1.
    drag(centreOf(m_s->rightThumbRect()), {QPoint(400, 10)});
    QCOMPARE(m_s->rightValue(), 100.0);
    QCOMPARE(codes(spy), QList<int>{1});
    // Dragging further against the end changes nothing: code 0.
    drag(centreOf(m_s->rightThumbRect()), {QPoint(500, 10)});
    QCOMPARE(codes(spy), (QList<int>{1, 0}));
    // Dragged to x = 0, the right end stops at the left end, 25, not at the scale's start.
    drag(centreOf(m_s->rightThumbRect()), {QPoint(0, 10)});
    QCOMPARE(m_s->rightValue(), 25.0);
}

void TestRangeSlider::dragBandKeepsItsWidthAgainstEitherEnd()
{
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    const QPoint middle(130, 10); // between the thumbs
    // Grabbing between the thumbs moves both ends by the same 10 units, keeping the width at 50,
    // and notifies with code 2.
    drag(middle, {middle + QPoint(23, 0)});
    QVERIFY(qAbs(m_s->leftValue() - 35.0) < 0.6);
    QVERIFY(qAbs(m_s->rightValue() - m_s->leftValue() - 50.0) < 1e-9);
    QCOMPARE(codes(spy).last(), 2);

    // Pushed far left, the band stops when its left end reaches 0, so the right end is 0 + 50.
    drag(QPoint(130, 10), {QPoint(-300, 10)});
    QCOMPARE(m_s->leftValue(), 0.0);
    QCOMPARE(m_s->rightValue(), 50.0);
    // At 0..50 the left thumb ends near pixel 15 and the right one begins at 115 + 15 = 130, so x
    // = 80 grabs the band.
    drag(QPoint(80, 10), {QPoint(900, 10)});
    QCOMPARE(m_s->rightValue(), 100.0);
    QCOMPARE(m_s->leftValue(), 50.0);

    // A press outside the thumbs and band starts nothing.
    const int before = spy.count();
    // At 50..100 the right thumb is drawn from 230 + 15 = 245, and its hit rect covers 246..257. x
    // = 258 is one pixel past it and not on the band.
    drag(QPoint(258, 10), {QPoint(10, 10)});
    QCOMPARE(spy.count(), before);
}

void TestRangeSlider::arrowKeys_data()
{
    // Scale 0..230 on the 230-pixel track: one pixel is one unit.
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("newLeft");
    QTest::addColumn<double>("newRight");
    QTest::addColumn<QList<int>>("sent");
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    // Without a modifier, both ends move one unit with code 2. With Shift, only the right end
    // moves, with code 0.
    QTest::newRow("Right moves the whole range one pixel")
        << 10.0 << 20.0 << int(Qt::Key_Right) << none << 11.0 << 21.0 << QList<int>{2};
    QTest::newRow("Left moves the whole range one pixel")
        << 10.0 << 20.0 << int(Qt::Key_Left) << none << 9.0 << 19.0 << QList<int>{2};
    QTest::newRow("Shift+Right grows the right end only")
        << 10.0 << 20.0 << int(Qt::Key_Right) << shift << 10.0 << 21.0 << QList<int>{0};
    QTest::newRow("Shift+Left shrinks the right end only")
        << 10.0 << 20.0 << int(Qt::Key_Left) << shift << 10.0 << 19.0 << QList<int>{0};
    // The right end is already at the scale's end, so nothing moves, yet code 2 is still sent.
    QTest::newRow("Right at the end of the track changes nothing but notifies")
        << 200.0 << 230.0 << int(Qt::Key_Right) << none << 200.0 << 230.0 << QList<int>{2};
    QTest::newRow("Left at the start of the track changes nothing but notifies")
        << 0.0 << 30.0 << int(Qt::Key_Left) << none << 0.0 << 30.0 << QList<int>{2};
    // With both ends at 10, Shift+Left leaves the right end on the left one.
    QTest::newRow("Shift+Left never puts the right end before the left")
        << 10.0 << 10.0 << int(Qt::Key_Left) << shift << 10.0 << 10.0 << QList<int>{0};
    // Control and the Up key send nothing at all, so these rows expect an empty list.
    QTest::newRow("Ctrl+Right does nothing")
        << 10.0 << 20.0 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 10.0 << 20.0 << QList<int>{};
    QTest::newRow("Up does nothing") << 10.0 << 20.0 << int(Qt::Key_Up) << none << 10.0 << 20.0 << QList<int>{};
}

void TestRangeSlider::arrowKeys()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(double, newLeft);
    QFETCH(double, newRight);
    QFETCH(QList<int>, sent);
    // The scale is set before the range, so that 230 fits. The spy is made afterwards, so only the
    // key's notifications are counted. The exact comparisons require one key press to move exactly
    // one unit on this scale.
    m_s->SetMinMax(0, 230);
    m_s->SetRange(left, right);
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    QTest::keyClick(m_s.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_s->leftValue(), newLeft);
    QCOMPARE(m_s->rightValue(), newRight);
    QCOMPARE(codes(spy), sent);
}

void TestRangeSlider::focusDrawsARectangleInsideTheBand()
{
    // Another window takes focus first, and the loss of focus is awaited, so the "before" image is
    // painted without the focus rectangle.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    other.setFocus();
    QTRY_VERIFY(!m_s->hasFocus());
    const QImage before = painted(*m_s);

    m_s->activateWindow();
    // A click in the band gives the slider focus for the "after" image.
    QTest::mouseClick(m_s.get(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 10));
    QTRY_VERIFY(m_s->hasFocus());
    const QImage after = painted(*m_s);
    // The band starts at 74; its focus rectangle's top line is 3 pixels in (row 4).
    int changed = 0;
    // Columns 77..183 lie inside the band (74..187) past the 3-pixel inset, so on row 4 the focus
    // line must change more than 10 of them.
    for (int x = 77; x < 184; ++x)
        changed += before.pixel(x, 4) != after.pixel(x, 4) ? 1 : 0;
    QVERIFY2(changed > 10, qPrintable(QString("pixels changed on the focus line: %1").arg(changed)));
    QCOMPARE(QColor(after.pixel(75, 4)), QColor(Qt::white)); // outside the focus rectangle
}

void TestRangeSlider::emptyScaleKeepsBothThumbsAtTheStart()
{
    // With min equal to max, both ends become 5. Both thumbs are drawn from the start: the left
    // one from pixel 0 and the right one from 15.
    m_s->SetMinMax(5, 5);
    double l = 0, r = 0;
    m_s->GetRange(l, r);
    QCOMPARE(l, 5.0);
    QCOMPARE(r, 5.0);
    const QImage img = painted(*m_s);
    QCOMPARE(QColor(img.pixel(0, 3)), QColor(Qt::black));  // left thumb at the start
    QCOMPARE(QColor(img.pixel(15, 3)), QColor(Qt::black)); // right thumb just after it
    QSignalSpy spy(m_s.get(), &CRangeSlider::rangeChanged);
    // On this empty scale neither a drag nor Right sends any notification. On a non-empty scale,
    // Right at the end still sends code 2.
    drag(centreOf(m_s->rightThumbRect()), {QPoint(200, 10)});
    QTest::keyClick(m_s.get(), Qt::Key_Right);
    QCOMPARE(m_s->rightValue(), 5.0);
    QVERIFY(spy.isEmpty());
}

QTEST_MAIN(TestRangeSlider)
#include "TestRangeSlider.moc"
