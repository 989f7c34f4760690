#pragma once
// The About box: product name and version, and three links to the vendor's pages. Modal, GUI thread.

#include "app/AppSettings.h"

#include <QDialog>

class CAboutDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(const AppSettings& settings, QWidget* parent = nullptr);
};
