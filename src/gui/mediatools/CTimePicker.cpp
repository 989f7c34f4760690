#include "mediatools/CTimePicker.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QRegularExpression& partialTime()
{
    static const QRegularExpression re("^(\\d{0,4})(?::(\\d{0,2})(?::(\\d{0,2}))?)?$");
    return re;
}

// Seconds of a complete "H:MM:SS" text, nothing for a partial or impossible one.
std::optional<long long> parseTime(const QString& text)
{
    const auto m = partialTime().match(text);
    if (!m.hasMatch() || m.captured(1).isEmpty() || m.captured(2).isEmpty() || m.captured(3).isEmpty())
        return std::nullopt;
    const long long h = m.captured(1).toLongLong();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).toInt();
    if (min > 59 || s > 59)
        return std::nullopt;
    return h * 3600 + min * 60 + s;
}

} // namespace

CTimePicker::CTimePicker(QWidget* parent) : QAbstractSpinBox(parent)
{
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    lineEdit()->setText(Format(0));
    connect(lineEdit(), &QLineEdit::textEdited, this, &CTimePicker::onTextEdited);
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
        std::isfinite(seconds) ? static_cast<long long>(std::clamp(seconds, 0.0, double(kMaxSeconds))) : 0;
    const bool changed = whole != m_seconds;
    m_seconds = whole;
    const QString text = Format(whole);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    if (changed)
        emit secondsChanged(m_seconds);
}

void CTimePicker::onTextEdited(const QString& text)
{
    if (const auto seconds = parseTime(text); seconds && *seconds != m_seconds) {
        m_seconds = *seconds;
        emit secondsChanged(m_seconds);
    }
}

QValidator::State CTimePicker::validate(QString& input, int&) const
{
    if (parseTime(input))
        return QValidator::Acceptable;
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
    if (m_seconds < kMaxSeconds)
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
    SetSeconds(double(std::clamp(m_seconds + steps * unit, 0LL, kMaxSeconds)));
    // Keep the cursor in the same section, counted from the end (the hours may have grown).
    const int fromEnd = static_cast<int>(text.size()) - cursor;
    lineEdit()->setCursorPosition(std::max(0, static_cast<int>(lineEdit()->text().size()) - fromEnd));
}
