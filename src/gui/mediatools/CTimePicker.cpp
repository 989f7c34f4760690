#include "mediatools/CTimePicker.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace {

const QRegularExpression& partialTime()
{
    static const QRegularExpression re("^(\\d{0,4})(?::(\\d{0,2})(?::(\\d{0,2}))?)?$");
    return re;
}

} // namespace

CTimePicker::CTimePicker(QWidget* parent) : QAbstractSpinBox(parent)
{
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    lineEdit()->setText(Format(0));
    // textChanged rather than textEdited: a text written by an assistive tool is a choice too.
    connect(lineEdit(), &QLineEdit::textChanged, this, &CTimePicker::onTextChanged);
}

std::optional<long long> CTimePicker::Parse(const QString& text)
{
    const auto m = partialTime().match(text.trimmed());
    if (!m.hasMatch() || m.captured(1).isEmpty() || m.captured(2).isEmpty() || m.captured(3).isEmpty())
        return std::nullopt;
    const long long h = m.captured(1).toLongLong();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).toInt();
    if (min > 59 || s > 59)
        return std::nullopt;
    return h * 3600 + min * 60 + s;
}

QString CTimePicker::Format(long long seconds)
{
    return QString("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg((seconds % 3600) / 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

void CTimePicker::SetSeconds(double seconds)
{
    const long long whole =
        std::isfinite(seconds) ? static_cast<long long>(std::clamp(seconds, 0.0, double(m_maximum))) : 0;
    const QString text = Format(whole);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text); // onTextChanged takes the value from it
    if (whole != m_seconds) {
        m_seconds = whole;
        emit secondsChanged(m_seconds);
    }
}

void CTimePicker::SetMaximum(long long seconds)
{
    m_maximum = std::clamp(seconds, 0LL, kMaxSeconds);
    if (m_seconds > m_maximum)
        SetSeconds(double(m_maximum));
    updateGeometry();
}

void CTimePicker::Commit()
{
    if (Parse(lineEdit()->text()) != m_seconds)
        lineEdit()->setText(Format(m_seconds));
}

void CTimePicker::onTextChanged(const QString& text)
{
    const auto seconds = Parse(text);
    if (!seconds || *seconds > m_maximum || *seconds == m_seconds)
        return;
    m_seconds = *seconds;
    emit secondsChanged(m_seconds);
}

QValidator::State CTimePicker::validate(QString& input, int&) const
{
    if (const auto seconds = Parse(input))
        return *seconds <= m_maximum ? QValidator::Acceptable : QValidator::Intermediate;
    return partialTime().match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void CTimePicker::fixup(QString& input) const
{
    input = Format(m_seconds);
}

QAbstractSpinBox::StepEnabled CTimePicker::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_seconds > 0)
        enabled |= StepDownEnabled;
    if (m_seconds < m_maximum)
        enabled |= StepUpEnabled;
    return enabled;
}

void CTimePicker::stepBy(int steps)
{
    // The section under the cursor: before the first colon hours, then minutes, then seconds.
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    const int colons = static_cast<int>(text.left(cursor).count(':'));
    const long long unit = colons == 0 ? 3600 : colons == 1 ? 60 : 1;
    SetSeconds(double(std::clamp(m_seconds + steps * unit, 0LL, m_maximum)));
    // Keep the cursor in the same section, counted from the end (the hours may have grown).
    const int fromEnd = static_cast<int>(text.size()) - cursor;
    lineEdit()->setCursorPosition(std::max(0, static_cast<int>(lineEdit()->text().size()) - fromEnd));
}

QSize CTimePicker::sizeHint() const
{
    // The spin box base class sizes itself from texts it cannot make for this picker and ends up a
    // few pixels wide. Room for the widest time this picker can show, plus whatever the style (a
    // style sheet's borders and padding included) puts around the text and beside it.
    ensurePolished();
    QLineEdit* edit = lineEdit();
    const QFontMetrics fm(edit->font());
    QString widest = Format(std::max(m_maximum, 0LL));
    widest.replace(QRegularExpression("\\d"), "0");
    const int text = std::max(fm.horizontalAdvance(widest), fm.horizontalAdvance("00:00:00")) + 2; // + cursor
    // The line edit's own margins: its hint is 17 "x" wide plus them.
    const int editMargins = std::max(0, edit->sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x')));
    const int height = QAbstractSpinBox::sizeHint().height();

    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    constexpr int kProbeWidth = 400;
    opt.rect = QRect(0, 0, kProbeWidth, height);
    const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, this);
    const int around = kProbeWidth - field.width();
    return {text + editMargins + around, height};
}

QSize CTimePicker::minimumSizeHint() const
{
    return sizeHint();
}
