#pragma once
// A time picker for a stretch of a media file: hours, minutes and seconds ("01:02:05"), edited by
// typing or stepped with the up-down arrows, the section under the cursor (seconds by default).
// Unlike a time of day it goes past 24 hours, so a day-long recording can still be cut.
// GUI thread only.

#include <QAbstractSpinBox>

class CTimePicker final : public QAbstractSpinBox
{
    Q_OBJECT
public:
    static constexpr long long kMaxSeconds = 9999LL * 3600 + 59 * 60 + 59;

    explicit CTimePicker(QWidget* parent = nullptr);

    // Whole seconds; a fraction is cut off, a negative time shows as 00:00:00.
    void SetSeconds(double seconds);
    // The last complete time shown or typed.
    long long Seconds() const { return m_seconds; }

    static QString Format(long long seconds);

    void stepBy(int steps) override;

signals:
    void secondsChanged(long long seconds);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    StepEnabled stepEnabled() const override;

private:
    void onTextEdited(const QString& text);

    long long m_seconds = 0;
};
