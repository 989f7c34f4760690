/*
 * Asks for one address with a line edit, an example built from the configured video host, and OK
 * and Cancel buttons. OK and Enter copy the typed text into m_strUrl and accept; Cancel empties it
 * and rejects.
 */
#include "download/CYTUrlDlg.h"

#include "app/AppSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CYTUrlDlg::CYTUrlDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_edtUrl(new QLineEdit(this))
    , m_btnOK(new QPushButton("OK", this))
    , m_btnCancel(new QPushButton("Cancel", this))
{
    setObjectName("151");
    setWindowTitle("Youtube Video Url");
    m_edtUrl->setObjectName("1028");
    m_edtUrl->setMinimumWidth(365);
    m_btnOK->setObjectName("1031");
    m_btnCancel->setObjectName("1030");
    // Neither button takes Enter, whether focused or by default, so Enter reaches keyPressEvent
    // below and always means OK, even with Cancel focused.
    for (QPushButton* button : {m_btnOK, m_btnCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFixedSize(75, 23);
    }

    // Read only for videoHost, which fills in the example address.
    AppSettings settings;
    GetSettings(&settings);
    auto* grid = new QGridLayout(this);
    auto* urlLabel = new QLabel("&Url:", this);
    urlLabel->setBuddy(m_edtUrl); // names the field for screen readers, Alt+U reaches it
    grid->addWidget(urlLabel, 0, 0);
    grid->addWidget(m_edtUrl, 0, 1);
    grid->addWidget(new QLabel("Example Url:", this), 1, 0);
    // The x's stand for the video id; this label only shows the expected shape of an address.
    grid->addWidget(new QLabel(QString::fromStdString("http://" + settings.videoHost + "/watch?v=xxxxxxxxxxx"), this),
                    1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(m_btnOK, &QPushButton::clicked, this, &CYTUrlDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &CYTUrlDlg::OnCancel);
    m_edtUrl->setFocus();
}

void CYTUrlDlg::OnOK()
{
    // Taken exactly as typed, spaces included.
    m_strUrl = m_edtUrl->text();
    accept();
}

void CYTUrlDlg::OnCancel()
{
    m_strUrl.clear();
    reject();
}

void CYTUrlDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither button is the default one, yet Enter accepts the typed text like OK.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // Return is the main keyboard's key and Enter the keypad's; the modifier test lets
        // combinations such as Ctrl+Return fall through to QDialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            OnOK();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
