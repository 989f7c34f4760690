#pragma once
// Asks for the address of a video's watch page. The text is passed on as typed, unchecked.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CYTUrlDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CYTUrlDlg(QWidget* parent = nullptr);

    QString m_strUrl; // the typed address after OK, empty otherwise
    QLineEdit* m_edtUrl;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnOK();
    void OnCancel();
};
