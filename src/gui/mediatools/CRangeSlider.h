#pragma once
// A horizontal slider with two thumbs that selects a range [left, right] inside a scale [min, max].
// The user drags either thumb, drags the band between them to move the whole range, or uses the
// Left/Right arrows (Shift: only the right end moves). Every change is reported with rangeChanged():
// code 0 the left end moved, 1 the right end moved, 2 the whole range moved. Screen readers see a
// slider whose value is the left end and whose text names both ends. GUI thread only.

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class CRangeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit CRangeSlider(QWidget* parent = nullptr);

    // The smaller of the two becomes the minimum.
    void SetMinMax(double a, double b);
    // Not swapped when a > b: the range stays inverted until the user drags.
    void SetRange(double a, double b);
    void GetRange(double& left, double& right) const;
    // How a value reads aloud ("00:01:05" rather than "65"); plain numbers without it.
    void SetValueText(std::function<QString(double)> format);
    QString ValueText(double value) const;
    // Moves the left end (what assistive tools set as the slider's value) and reports it as a drag would.
    void MoveLeftTo(double value);

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double leftValue() const { return m_leftValue; }
    double rightValue() const { return m_rightValue; }

    // Pixel geometry of the current size and values (what the next paint draws).
    int thumbSize() const { return m_thumbSize; }
    int trackLength() const { return m_trackLength; }
    int pixelOf(double value) const;
    QRect leftThumbRect() const { return m_leftThumbRect; }   // hit area
    QRect rightThumbRect() const { return m_rightThumbRect; } // hit area
    bool isTracking() const { return m_tracking; }

    QSize sizeHint() const override { return {260, 20}; }

signals:
    void rangeChanged(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void NormalizeValues();
    void computeGeometry();
    bool scaleIsEmpty() const { return !(m_maxValue > m_minValue); }
    void paintThumb(class QPainter& p, int x, bool pointsRight, bool raised) const;
    void tellAssistiveTools();

    double m_minValue = 0.0;
    double m_maxValue = 1.0;
    double m_leftValue = 0.0;
    double m_rightValue = 1.0;
    int m_thumbSize = 10;
    int m_trackLength = 0;
    bool m_tracking = false;
    int m_trackMode = 0; // 0 left thumb, 1 right thumb, 2 the band
    QRect m_leftThumbRect;
    QRect m_rightThumbRect;
    QPoint m_clickOffset;
    std::function<QString(double)> m_valueText;
};
