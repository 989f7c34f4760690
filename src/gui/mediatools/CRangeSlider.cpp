/*
 * Implements the two-thumb slider by mapping values in [min, max] onto a pixel track that is the
 * widget's width less two thumb widths. The left thumb is drawn at its value's pixel and the right
 * thumb one thumb width further on, so the two can touch without overlapping, and the white band
 * lies between them. Each change, from a setter, a drag or a key, updates the values, recomputes
 * the geometry (thumb size, track length, hit rectangles), emits rangeChanged, schedules a repaint
 * and notifies assistive tools. A press picks what to drag and keeps the grip offset, and moves
 * map the cursor back to values until the left button is released.
 */
#include "mediatools/CRangeSlider.h"

#include <QAccessible>
#include <QAccessibleValueChangeEvent>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

// Rectangles below are written with an exclusive right and bottom edge, as the drawing rules give them.
QRect edges(int left, int top, int right, int bottom)
{
    // QRect takes a width and a height, so the exclusive edges convert directly: edges(1, 1, 13,
    // 18) is 12 pixels wide and 17 high.
    return QRect(left, top, right - left, bottom - top);
}

int rightEdge(const QRect& r)
{
    // Gives one past the last column, unlike QRect::right(), matching the exclusive edges used by
    // edges().
    return r.x() + r.width();
}

// Without its own interface a custom widget is an unnamed pane ("filler") with no value.
class RangeSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit RangeSliderAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}

    // A request for the value interface gets this object, so tools can read and set the left end;
    // any other interface comes from the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return slider()->ValueText(slider()->leftValue()) + " to " + slider()->ValueText(slider()->rightValue());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->leftValue(); }
    void setCurrentValue(const QVariant& value) override { slider()->MoveLeftTo(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->maxValue(); }
    QVariant minimumValue() const override { return slider()->minValue(); }
    QVariant minimumStepSize() const override
    {
        // One step is the value of one pixel: a scale of 0 to 600 on a 200-pixel track gives 3. A
        // track with no pixels offers the whole scale as the step.
        const double scale = slider()->maxValue() - slider()->minValue();
        return slider()->trackLength() > 0 ? scale / slider()->trackLength() : scale;
    }

private:
    CRangeSlider* slider() const { return static_cast<CRangeSlider*>(widget()); }
};

QAccessibleInterface* rangeSliderAccessible(const QString& key, QObject* object)
{
    // Returning null for any other class leaves that object to the default accessibility
    // interfaces.
    if (key == QLatin1String("CRangeSlider") && object && object->isWidgetType())
        return new RangeSliderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent)
{
    // A function-local static runs its initialiser once, so only the first slider created installs
    // the factory, however many follow.
    static const bool accessibleInstalled = (QAccessible::installFactory(rangeSliderAccessible), true);
    Q_UNUSED(accessibleInstalled);
    // Strong focus lets the arrow keys reach keyPressEvent; the opaque attribute suits paintEvent,
    // which fills the whole widget itself.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    computeGeometry();
}

void CRangeSlider::SetMinMax(double a, double b)
{
    m_minValue = std::min(a, b);
    m_maxValue = std::max(a, b);
    // Normalizing may emit rangeChanged for an end it pulls in, before the geometry and repaint
    // below catch up.
    NormalizeValues();
    computeGeometry();
    update();
    tellAssistiveTools();
}

void CRangeSlider::SetRange(double a, double b)
{
    m_leftValue = a;
    m_rightValue = b;
    NormalizeValues();
    computeGeometry();
    update();
    tellAssistiveTools();
}

void CRangeSlider::GetRange(double& left, double& right) const
{
    left = m_leftValue;
    right = m_rightValue;
}

// Pulls each end inside the scale and emits rangeChanged for every end it changes. With a scale of
// 0 to 100, the pair (-5, -2) becomes (0, 0): the left end rises to 0 (code 0), then the right end
// follows it (code 1). A pair inverted inside the scale, such as (50, 20), is left as it is.
void CRangeSlider::NormalizeValues()
{
    if (m_minValue > m_leftValue) {
        m_leftValue = m_minValue;
        emit rangeChanged(0);
        if (m_leftValue > m_rightValue) {
            m_rightValue = m_leftValue;
            emit rangeChanged(1);
        }
    }
    if (m_maxValue < m_rightValue) {
        m_rightValue = m_maxValue;
        emit rangeChanged(1);
        if (m_rightValue < m_leftValue) {
            m_leftValue = m_rightValue;
            emit rangeChanged(0);
        }
    }
}

void CRangeSlider::SetValueText(std::function<QString(double)> format)
{
    m_valueText = std::move(format);
}

QString CRangeSlider::ValueText(double value) const
{
    return m_valueText ? m_valueText(value) : QString::number(value);
}

void CRangeSlider::MoveLeftTo(double value)
{
    // Capped at the right end first and raised to the minimum last, so a value above the right end
    // lands on it. The signal is emitted even when the value did not change.
    m_leftValue = std::max(std::min(value, m_rightValue), m_minValue);
    computeGeometry();
    emit rangeChanged(0);
    update();
    tellAssistiveTools();
}

void CRangeSlider::tellAssistiveTools()
{
    // Skipped when no assistive tool is listening. The value reported is the left end, matching
    // currentValue().
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, m_leftValue);
    QAccessible::updateAccessibility(&event);
}

int CRangeSlider::pixelOf(double value) const
{
    // An empty scale has no pixel mapping: everything sits at the start of the track.
    if (scaleIsEmpty())
        return 0;
    // Measured from the track's start, not the widget's edge, and rounded to the nearest pixel: a
    // 200-pixel track over 0 to 600 puts 150 at 50. Values outside the scale are not clamped and
    // fall off the track.
    return static_cast<int>(m_trackLength * (value - m_minValue) / (m_maxValue - m_minValue) + 0.5);
}

void CRangeSlider::computeGeometry()
{
    // At height 20 and width 260 the thumbs are 15 pixels wide and the track is 230. A widget
    // narrower than two thumbs gets a negative track, which the drag and key handlers refuse.
    m_thumbSize = height() * 3 / 4;
    m_trackLength = width() - 2 * m_thumbSize;
    const int left = pixelOf(m_leftValue);
    const int right = pixelOf(m_rightValue);
    // Hit areas: the drawn thumb less its border and raised edge.
    m_leftThumbRect = edges(left + 1, 1, left + m_thumbSize - 2, height() - 2);
    m_rightThumbRect = edges(right + m_thumbSize + 1, 1, right + 2 * m_thumbSize - 2, height() - 2);
}

void CRangeSlider::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Thumb size and track length depend on the size, so without this the hit areas would be stale
    // until the next paint.
    computeGeometry();
}

void CRangeSlider::paintThumb(QPainter& p, int x, bool pointsRight, bool raised) const
{
    const int ts = m_thumbSize;
    const int h = height();
    p.setPen(Qt::black);
    p.setBrush(palette().color(QPalette::Button));
    // With a one-pixel pen the outline covers one pixel more than the size given, so ts - 1 by h -
    // 1 fills exactly the thumb's ts by h.
    p.drawRect(x, 0, ts - 1, h - 1);
    // Light top and left edges over dark right and bottom ones give a raised look; paintEvent
    // turns it off for the thumb being dragged, so that thumb looks pressed.
    if (raised) {
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(x + 1, 1, x + ts - 2, 1);
        p.drawLine(x + 1, 1, x + 1, h - 2);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(x + ts - 2, 1, x + ts - 2, h - 2);
        p.drawLine(x + 1, h - 2, x + ts - 2, h - 2);
    }
    const int near = x + ts / 3;
    const int far = x + 2 * ts / 3;
    QPolygon triangle;
    // Both arrows point inward toward the band: the left thumb's arrow to the right, the right
    // thumb's arrow to the left.
    if (pointsRight)
        triangle << QPoint(near, h / 3) << QPoint(near, 2 * h / 3) << QPoint(far, h / 2);
    else
        triangle << QPoint(far, h / 3) << QPoint(far, 2 * h / 3) << QPoint(near, h / 2);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    p.drawPolygon(triangle);
}

void CRangeSlider::paintEvent(QPaintEvent*)
{
    // Recomputed here too, so a paint always uses the current size and values.
    computeGeometry();
    const int w = width();
    const int h = height();
    const int left = pixelOf(m_leftValue);
    const int right = pixelOf(m_rightValue);

    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(0, 0, w - 1, h - 1);

    paintThumb(p, left, true, !(m_tracking && m_trackMode == 0));
    paintThumb(p, right + m_thumbSize, false, !(m_tracking && m_trackMode == 1));

    // The band runs from just past the left thumb to the start of the right thumb, one pixel in
    // from the top and bottom. When the ends are at most one pixel apart its width is zero or less
    // and nothing is filled.
    const QRect band = edges(left + m_thumbSize + 1, 1, right + m_thumbSize, h - 1);
    if (band.width() > 0)
        p.fillRect(band, Qt::white);
    // The dotted focus outline sits three pixels inside the band; the size test keeps the shrunken
    // rectangle from turning negative.
    if (hasFocus() && band.width() > 6 && band.height() > 6) {
        QPen dotted(Qt::black);
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        p.setBrush(Qt::NoBrush);
        p.drawRect(band.adjusted(3, 3, -4, -4));
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus is taken for the arrow keys, and the repaint shows the focus outline, even when the
    // press misses every target.
    setFocus(Qt::MouseFocusReason);
    update();
    // A press during a drag does not restart it.
    if (m_tracking)
        return;
    const QPoint pt = event->position().toPoint();
    // The band's hit area spans the full height between the two thumb hit areas, one pixel clear
    // of each.
    const QRect band = edges(rightEdge(m_leftThumbRect) + 1, 0, m_rightThumbRect.x() - 1, height());
    QRect hit;
    // The left thumb is tested first, so it wins wherever the areas meet.
    if (m_leftThumbRect.contains(pt)) {
        m_trackMode = 0;
        hit = m_leftThumbRect;
    } else if (m_rightThumbRect.contains(pt)) {
        m_trackMode = 1;
        hit = m_rightThumbRect;
    } else if (band.contains(pt)) {
        m_trackMode = 2;
        hit = band;
    } else {
        return;
    }
    m_tracking = true;
    const QPoint centre((hit.x() + rightEdge(hit)) / 2, (hit.y() + hit.y() + hit.height()) / 2);
    // Keeping the grip's distance from the centre makes the thumb follow the cursor's motion
    // instead of jumping its centre to the cursor.
    m_clickOffset = pt - centre;
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // An empty scale or a track with no pixels has nothing to drag along.
    if (!m_tracking || scaleIsEmpty() || m_trackLength <= 0)
        return;
    const int x = event->position().toPoint().x() - m_clickOffset.x();
    const double range = m_maxValue - m_minValue;
    // The offset is the distance from a thumb's pixel to the centre of what is dragged: about ts/2
    // for the left thumb, 3ts/2 for the right one and ts for the band's middle. With ts 15, a
    // 230-pixel track over 0 to 460 and x at 107, the left thumb goes to (107 - 7) / 230 * 460 =
    // 200.
    auto valueAt = [&](int offset) { return m_minValue + double(x - offset) / m_trackLength * range; };

    int code = 0;
    switch (m_trackMode) {
    case 0:
        m_leftValue = std::max(std::min(valueAt(m_thumbSize / 2), m_rightValue), m_minValue);
        code = 0;
        break;
    case 1: {
        const double before = m_rightValue;
        // Reports code 1 only when the right end really moved, otherwise 0.
        m_rightValue = std::min(std::max(valueAt(3 * m_thumbSize / 2), m_leftValue), m_maxValue);
        code = m_rightValue != before ? 1 : 0;
        break;
    }
    default: {
        // The band keeps its width and only moves its centre. At a limit it is pushed back so the
        // width survives: width 100 centred at 20 on a scale of 0 to 460 becomes 0 to 100.
        const double centre = valueAt(m_thumbSize);
        const double width = m_rightValue - m_leftValue;
        m_leftValue = centre - width / 2;
        m_rightValue = centre + width / 2;
        if (m_leftValue <= m_minValue) {
            m_leftValue = m_minValue;
            m_rightValue = m_minValue + width;
        }
        if (m_rightValue >= m_maxValue) {
            m_rightValue = m_maxValue;
            m_leftValue = m_maxValue - width;
        }
        code = 2;
        break;
    }
    }
    computeGeometry();
    emit rangeChanged(code);
    update();
    tellAssistiveTools();
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button starts a drag, so only it ends one; the repaint raises the thumb again.
    if (event->button() == Qt::LeftButton && m_tracking) {
        m_tracking = false;
        update();
    }
}

void CRangeSlider::keyPressEvent(QKeyEvent* event)
{
    const bool right = event->key() == Qt::Key_Right;
    // Ctrl with an arrow, and every other key, go to the base class.
    if ((!right && event->key() != Qt::Key_Left) || (event->modifiers() & Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (scaleIsEmpty() || m_trackLength <= 0)
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Works in whole pixels: both ends are rounded to pixel counts, moved by one and turned back
    // into values, so after a key press they lie on the pixel grid. With 0 to 460 on 230 pixels
    // the step is 2, and a left end of 31 becomes pixel 16, then 34 after Right.
    const double step = (m_maxValue - m_minValue) / m_trackLength; // the value of one pixel
    int l = static_cast<int>((m_leftValue - m_minValue) / step + 0.5);
    int r = static_cast<int>((m_rightValue - m_minValue) / step + 0.5);
    const int delta = right ? 1 : -1;
    r += delta;
    if (!shift)
        l += delta;
    // Shrinking with Shift stops where the right end meets the left one.
    if (l >= 0 && r <= m_trackLength && r >= l) {
        m_leftValue = m_minValue + l * step;
        m_rightValue = m_minValue + r * step;
    }
    computeGeometry();
    emit rangeChanged(shift ? 0 : 2);
    update();
    tellAssistiveTools();
}

// Focus changes only repaint, to show or hide the dotted outline in the band.
void CRangeSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void CRangeSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
