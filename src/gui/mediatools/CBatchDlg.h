#pragma once
// "Batch adding media files": asks for a name pattern with a placeholder in parentheses, a first and
// a last number and the number of digits. OK checks the fields and keeps the dialog open with a
// message when one is wrong; the caller then reads the four members. "Browse..." fills the fields
// from a chosen file of the series. GUI thread only.

#include <QDialog>
#include <QString>

class QLineEdit;

class CBatchDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CBatchDlg(QWidget* parent = nullptr);

    // Results, valid after OK.
    QString pattern;
    int fromNumber = 1;
    int toNumber = 1;
    int digitCount = 2;

public slots:
    void accept() override;

private:
    // Fills all four fields from one chosen file of the series.
    void browseFirstFile();
    // An edit for digits with its up-down pair (buttons and the Up/Down keys step within 0..upMax).
    QLineEdit* addNumberRow(class QGridLayout* grid, int row, const QString& label, const char* editId,
                            const char* upDownId, int value, int upMax);

    QLineEdit* m_patternEdit = nullptr;
    QLineEdit* m_fromEdit = nullptr;
    QLineEdit* m_toEdit = nullptr;
    QLineEdit* m_digitsEdit = nullptr;
};
