/*
 * Counts down from a shared, settable length and accepts the dialog at zero unless Cancel ends it
 * first. The constructor starts a one-second timer and calls tick once straight away. Each tick
 * lowers m_left and rewrites the label. Confirm runs the dialog modally and reports whether it was
 * accepted.
 */
#include "app/CPowerOffDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Read only in the constructor, so a change affects dialogs created afterwards, not one already
// counting.
int g_countdownSeconds = 60;
}

CPowerOffDlg::CPowerOffDlg(QWidget* parent) : QDialog(parent), m_left(g_countdownSeconds)
{
    setObjectName("PowerOff");
    setWindowTitle("Shutdown PC after finished");
    m_text = new QLabel(this);
    m_text->setObjectName("PowerOffText");
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* now = buttons->addButton("Power off now", QDialogButtonBox::AcceptRole);
    now->setObjectName("PowerOffNow");
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("PowerOffCancel");
    // A key pressed by chance must not power the computer off: Enter cancels.
    cancel->setDefault(true);
    cancel->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CPowerOffDlg::tick);
    m_timer->start();
    m_left += 1; // tick() shows the full count first
    tick();
}

void CPowerOffDlg::tick()
{
    --m_left;
    // The timer stops before accept so that no further timeout arrives after the dialog has ended.
    if (m_left <= 0) {
        m_timer->stop();
        accept();
        return;
    }
    m_text->setText(QString("The conversion has finished. The computer will power off in %1 seconds.").arg(m_left));
}

bool CPowerOffDlg::Confirm(QWidget* parent)
{
    CPowerOffDlg dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

void CPowerOffDlg::setCountdownSeconds(int seconds)
{
    g_countdownSeconds = seconds;
}

int CPowerOffDlg::countdownSeconds()
{
    return g_countdownSeconds;
}
