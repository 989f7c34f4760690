#include "app/CAboutDlg.h"

#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "controls/CIconButton.h"
#include "controls/CLinkLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(const AppSettings& settings, QWidget* parent) : QDialog(parent)
{
    setObjectName("100");
    // Window title and name label share this text: productName "X" with productVersion "2.1" gives
    // "X V2.1".
    const QString product = QString::fromStdString(settings.productName + " V" + settings.productVersion);
    setWindowTitle(product);

    auto* icon = new QLabel(this);
    icon->setObjectName("logo");
    icon->setAccessibleName("Zem Video Converter logo");
    // When no icon comes back, the label stays empty but keeps its place in the layout.
    if (const QIcon appIcon = CIconButton::ProgramIcon("app.svg"); !appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(48, 48));
    auto* name = new QLabel(product, this);
    name->setObjectName("1026");
    auto* copyright = new QLabel("Copyright (C) Zem Software. All rights reserved.", this);

    // Each handler captures its own label, so a click changes only that link's visited state.
    // Label and connection are both tied to the dialog and end with it.
    auto link = [this](const char* id, const char* text, const std::string& address) {
        auto* label = new CLinkLabel(text, QString::fromStdString(address), this);
        label->setObjectName(id);
        connect(label, &CLinkLabel::clicked, this, [this, label](const QString& target) {
            const int result = OpenInBrowser(target.toStdString());
            // Only a page that opened counts as visited. The report sounds the alert itself.
            label->SetVisited(result > 32);
            if (result <= 32)
                ReportHyperlinkError(this, result);
        });
        return label;
    };
    auto* home = link("1028", "Zem Software Homepage", HomePageAddress());
    auto* support = link("1029", "Zem Support", SupportPageAddress());
    auto* faq = link("1030", "Zem Online FAQ", FaqPageAddress());

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(copyright);
    texts->addSpacing(6);
    // Each link as wide as its text, so its focus frame and its click area are the link itself.
    for (QLabel* label : {home, support, faq})
        texts->addWidget(label, 0, Qt::AlignLeft);
    auto* okColumn = new QVBoxLayout;
    okColumn->addWidget(ok);
    // The stretch holds OK at the top of its column.
    okColumn->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // Stretch factor 1 gives the text column all spare width, so the icon and OK keep their
    // natural sizes.
    layout->addLayout(texts, 1);
    layout->addLayout(okColumn);
}
