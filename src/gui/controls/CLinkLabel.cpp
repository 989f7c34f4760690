/*
 * A focusable, underlined plain-text label that behaves as a link. A left click released inside
 * it, or Return, Enter or Space, goes through Activate, which marks it visited, recolours it and
 * emits clicked with the address. Its colour is the palette's WindowText, chosen between the
 * normal and visited colours by applyColour. Screen readers reach it through a Link accessible
 * interface, registered once per process by the first label constructed.
 */
#include "controls/CLinkLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A screen reader meets the label as a link that can be pressed, not as static text.
class AccessibleLink final : public QAccessibleWidget
{
public:
    explicit AccessibleLink(CLinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // With no accessible name set, the name is the visible text; the value is the address.
        if (t == QAccessible::Name && link()->accessibleName().isEmpty())
            return link()->text();
        if (t == QAccessible::Value)
            return link()->GetAddress();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        // A visited link is reported as traversed.
        s.traversed = link()->IsVisited();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // The press action does what a click does, visited state and signal included.
        if (name == pressAction())
            link()->Activate();
    }

private:
    CLinkLabel* link() const { return static_cast<CLinkLabel*>(widget()); }
};

QAccessibleInterface* accessibleLinkFactory(const QString& className, QObject* object)
{
    // Only a widget whose class name is CLinkLabel gets this interface; for anything else the
    // factory returns null.
    if (className == QLatin1String("CLinkLabel") && object && object->isWidgetType())
        return new AccessibleLink(static_cast<CLinkLabel*>(object));
    return nullptr;
}

void installAccessibleLink()
{
    // A function-local static runs its initialiser once, so the factory is installed only once
    // however many labels are made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleLinkFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

CLinkLabel::CLinkLabel(const QString& text, const QString& address, QWidget* parent)
    : QLabel(text, parent)
    , m_address(address)
{
    installAccessibleLink();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Plain text, so markup in the link text is shown as typed.
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setToolTip(address);
    applyColour();
}

void CLinkLabel::SetAddress(const QString& address)
{
    m_address = address;
    setToolTip(address);
}

void CLinkLabel::SetColours(const QColor& normal, const QColor& visited)
{
    m_normal = normal;
    m_visitedColour = visited;
    applyColour();
}

void CLinkLabel::SetVisited(bool visited)
{
    m_isVisited = visited;
    applyColour();
}

void CLinkLabel::applyColour()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_isVisited ? m_visitedColour : m_normal);
    setPalette(p);
}

void CLinkLabel::Activate()
{
    m_isVisited = true;
    applyColour();
    emit clicked(m_address);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Activation needs the release inside the label, so a press dragged off it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CLinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Activate();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CLinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    // A label draws no focus of its own; a keyboard user has to see which link Enter follows.
    if (!hasFocus())
        return;
    // Drawn here rather than by the style, which shows focus frames only after a key press.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
