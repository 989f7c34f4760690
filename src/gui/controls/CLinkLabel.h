#pragma once
// A one-line hyperlink label: underlined text in the link colour, the visited colour after the first
// click, a pointing-hand cursor, and clicked(address) on a mouse click or Enter/Space when focused.
// It opens nothing itself; the owner decides what the address means. GUI thread only.

#include <QColor>
#include <QLabel>

class CLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CLinkLabel(const QString& text = QString(), const QString& address = QString(),
                        QWidget* parent = nullptr);

    void SetAddress(const QString& address);
    QString GetAddress() const { return m_address; }
    void SetColours(const QColor& normal, const QColor& visited);
    bool IsVisited() const { return m_isVisited; }
    // A click marks the label visited; an owner that could not open the address takes that back.
    void SetVisited(bool visited);
    // What a click does: marks the label visited and emits clicked (also a screen reader's press).
    void Activate();

signals:
    void clicked(const QString& address);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColour();

    QString m_address;
    QColor m_normal = QColor(0, 0, 255);
    QColor m_visitedColour = QColor(128, 0, 128);
    bool m_isVisited = false;
};
