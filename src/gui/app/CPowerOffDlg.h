#pragma once
// The last word before "Shutdown PC after finished" powers the computer off: a countdown with
// "Power off now" and "Cancel". Only its end at zero or "Power off now" accepts it; Cancel, Escape or
// closing it keeps the computer on. GUI thread only.

#include <QDialog>

class QLabel;
class QTimer;

class CPowerOffDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CPowerOffDlg(QWidget* parent = nullptr);

    // Shows the countdown; true when the computer is to be powered off now.
    static bool Confirm(QWidget* parent);
    // Length of the countdown (60 s; tests shorten it).
    static void setCountdownSeconds(int seconds);
    static int countdownSeconds();

private:
    void tick();

    int m_left = 0;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};
