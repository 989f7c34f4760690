#include "controls/CLinkLabel.h"

#include "controls/AccessibleControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CLinkLabel::CLinkLabel(const QString& text, const QString& address, QWidget* parent)
    : QLabel(text, parent)
    , m_address(address)
{
    InstallAccessibleControls();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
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
