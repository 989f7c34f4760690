#pragma once
// A time picker for a stretch of a media file: hours, minutes and seconds ("01:02:05"), edited by
// typing or stepped with the up-down arrows, the section under the cursor (seconds by default).
// Unlike a time of day it goes past 24 hours, so a day-long recording can still be cut.
// The value is always the time the text shows, however the text was set (typing, stepping, or an
// assistive tool writing the text or the value). GUI thread only.

#include <QAbstractSpinBox>

#include <optional>

class CTimePicker final : public QAbstractSpinBox
{
    Q_OBJECT
    // Read and written by assistive tools through the spin box's value interface.
    Q_PROPERTY(qlonglong value READ Seconds WRITE setValue NOTIFY secondsChanged USER true)
    Q_PROPERTY(qlonglong minimum READ minimum CONSTANT)
    Q_PROPERTY(qlonglong maximum READ maximum WRITE SetMaximum)
    Q_PROPERTY(qlonglong stepSize READ stepSize CONSTANT)
public:
    static constexpr long long kMaxSeconds = 9999LL * 3600 + 59 * 60 + 59;

    explicit CTimePicker(QWidget* parent = nullptr);

    // Whole seconds, a fraction cut off, kept between 0 and the maximum.
    void SetSeconds(double seconds);
    // The time shown (while a typed time is incomplete, the last complete one).
    long long Seconds() const { return m_seconds; }

    // The largest time accepted (the file's length); a shown time above it is brought down to it.
    void SetMaximum(long long seconds);
    long long maximum() const { return m_maximum; }
    long long minimum() const { return 0; }
    long long stepSize() const { return 1; }

    // An incomplete text goes back to the last complete time, so that what is shown is the value.
    void Commit();

    static QString Format(long long seconds);
    // Seconds of a complete "H:MM:SS" text; nothing for a partial or impossible one.
    static std::optional<long long> Parse(const QString& text);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void secondsChanged(long long seconds);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    StepEnabled stepEnabled() const override;

private:
    void setValue(qlonglong seconds) { SetSeconds(double(seconds)); }
    void onTextChanged(const QString& text);

    long long m_seconds = 0;
    long long m_maximum = kMaxSeconds;
};
