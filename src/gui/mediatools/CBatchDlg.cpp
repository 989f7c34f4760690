/*
 * Collects a numbered file series: a name pattern with a parenthesised placeholder, a first and a
 * last number, and a digit count. Each number row is a digits-only edit with arrows that an
 * UpDownStepper steps on clicks or on Up/Down. Browse lets BatchSeriesFromFile split a chosen
 * name, then asks LastNumberInSeries how far the files on disk go. accept checks the fields and
 * copies them into the public members only when all pass.
 */
#include "mediatools/CBatchDlg.h"

#include "app/CZemVideoConverterDlg.h"
#include "app/MediaFileTypes.h"
#include "app/MessageBox.h"
#include "mediatools/BatchNames.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Title of every message box this dialog shows.
constexpr const char* kAppName = "Zem Video Converter";

// Steps a digits-only edit within 0..max, like an up-down control bound to it.
class UpDownStepper : public QObject
{
public:
    // Parented to the edit, so it is deleted with the box it steps.
    UpDownStepper(QLineEdit* edit, int max) : QObject(edit), m_edit(edit), m_max(max)
    {
        edit->installEventFilter(this);
    }

    void step(int delta)
    {
        bool ok = false;
        // Text that is not a number, such as an empty box or more digits than long long holds,
        // steps from 0. Using long long keeps value + delta from overflowing past int range.
        long long value = m_edit->text().toLongLong(&ok);
        if (!ok)
            value = 0;
        value = std::clamp<long long>(value + delta, 0, m_max);
        m_edit->setText(QString::number(value));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only Up and Down on its own edit are swallowed; every other key and event goes on to the
        // edit.
        if (watched == m_edit && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                step(key == Qt::Key_Up ? 1 : -1);
                return true;
            }
        }
        return false;
    }

private:
    QLineEdit* m_edit;
    int m_max;
};

// A whole decimal number in int range; nothing for an empty or oversized field.
std::optional<int> readNumber(const QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// Lays out the pattern row, its example line, three number rows and OK/Cancel; OK goes to the
// accept override below.
CBatchDlg::CBatchDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Batch adding media files");
    setObjectName("154");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    auto* patternLabel = new QLabel("&Source File:", this);
    grid->addWidget(patternLabel, 0, 0);
    m_patternEdit = new QLineEdit(this);
    m_patternEdit->setObjectName("1032");
    m_patternEdit->setMinimumWidth(320);
    patternLabel->setBuddy(m_patternEdit);
    grid->addWidget(m_patternEdit, 0, 1, 1, 2);
    auto* browse = new QPushButton("&Browse...", this);
    browse->setObjectName("browse");
    browse->setToolTip("Choose the first file of the series");
    connect(browse, &QPushButton::clicked, this, &CBatchDlg::browseFirstFile);
    grid->addWidget(browse, 0, 3);
    grid->addWidget(new QLabel("Example:  /home/me/cam/clip(*).mpg", this), 1, 1, 1, 3);

    // Numbered series usually begin at 1; 0 to 0 would add a file nobody has.
    m_fromEdit = addNumberRow(grid, 2, "&From", "1033", "1034", 1, 100);
    m_toEdit = addNumberRow(grid, 3, "&To", "1035", "1036", 1, 100);
    m_digitsEdit = addNumberRow(grid, 4, "&Wildcard bytes:", "1037", "1038", 2, kMaxBatchDigits);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &CBatchDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBatchDlg::reject);
    layout->addWidget(buttons);
}

// Places the label, the edit and the arrow pair in columns 0, 1 and 2 of the row and returns the
// edit, whose first text is value.
QLineEdit* CBatchDlg::addNumberRow(QGridLayout* grid, int row, const QString& label, const char* editId,
                                   const char* upDownId, int value, int upMax)
{
    auto* text = new QLabel(label, this);
    grid->addWidget(text, row, 0);
    auto* edit = new QLineEdit(QString::number(value), this);
    edit->setObjectName(editId);
    // The pattern also matches empty text, so a box can be cleared while typing; accept then asks
    // for an integer.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    text->setBuddy(edit);
    grid->addWidget(edit, row, 1);

    // upMax bounds the steps only: a typed value such as 500 in From stays until accept reads it.
    auto* stepper = new UpDownStepper(edit, upMax);
    auto* upDown = new QWidget(this);
    upDown->setObjectName(upDownId);
    auto* arrows = new QVBoxLayout(upDown);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    // The label without its mnemonic and colon names the arrows, e.g. "&Wildcard bytes:" gives
    // "Wildcard bytes up" and "Wildcard bytes down".
    const QString name = QString(label).remove('&').remove(':');
    for (int delta : {1, -1}) {
        auto* arrow = new QToolButton(upDown);
        arrow->setObjectName(delta > 0 ? "up" : "down");
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAccessibleName(name + (delta > 0 ? " up" : " down"));
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 11);
        // The mouse's way to step; the keyboard steps with Up and Down in the box, so Tab goes from
        // box to box and typed digits always land in one.
        arrow->setFocusPolicy(Qt::NoFocus);
        connect(arrow, &QToolButton::clicked, edit, [stepper, delta] { stepper->step(delta); });
        arrows->addWidget(arrow);
    }
    grid->addWidget(upDown, row, 2);
    return edit;
}

void CBatchDlg::browseFirstFile()
{
    // The file dialog opens in the folder of what is typed, or with no folder when the box is
    // empty.
    const QString typed = m_patternEdit->text().trimmed();
    const QString folder = typed.isEmpty() ? QString() : QFileInfo(typed).path();
    const QString file =
        FileDialog::getOpenFileName(this, "Choose the first file of the series", folder, AddFileFilter());
    // An empty name leaves every field as it was.
    if (file.isEmpty())
        return;
    const std::optional<BatchSeries> series = BatchSeriesFromFile(file.toStdString());
    if (!series) {
        // The chosen name stays in the box with focus there, ready for (*) to be typed into it.
        m_patternEdit->setText(file);
        m_patternEdit->setFocus();
        MessageBox::information(this, kAppName,
                                "This file's name has no number to count up: put (*) where the number goes.");
        return;
    }
    // The series runs on while its files are there, as far as the list can take them.
    const int last = LastNumberInSeries(*series, CZemVideoConverterDlg::kMaxItems - 1,
                                        [](const std::string& name) {
                                            return QFileInfo::exists(QString::fromStdString(name));
                                        });
    // From becomes the chosen file's number and To the last existing number found above.
    m_patternEdit->setText(QString::fromStdString(series->pattern));
    m_fromEdit->setText(QString::number(series->number));
    m_toEdit->setText(QString::number(last));
    m_digitsEdit->setText(QString::number(series->digitCount));
}

void CBatchDlg::accept()
{
    // Checks run on the placeholder, then From, To and digits; the first failure shows a message,
    // focuses the field where one applies, and leaves the dialog open.
    const QString text = m_patternEdit->text();
    // The untrimmed text is tested and kept, so surrounding spaces stay part of the pattern.
    if (!BatchPatternHasPlaceholder(text.toStdString())) {
        MessageBox::information(this, kAppName, "Must include parenthesis in the source media files!");
        return;
    }
    std::optional<int> numbers[3];
    QLineEdit* edits[3] = {m_fromEdit, m_toEdit, m_digitsEdit};
    for (int i = 0; i < 3; ++i) {
        numbers[i] = readNumber(edits[i]);
        if (!numbers[i]) {
            MessageBox::information(this, kAppName, "Please enter an integer.");
            edits[i]->setFocus();
            edits[i]->selectAll();
            return;
        }
    }
    // Only 1 to 10 digits have a number format; anything else would give names nobody asked for.
    if (*numbers[2] < 1 || *numbers[2] > kMaxBatchDigits) {
        MessageBox::information(this, kAppName,
                                QString("Wildcard bytes must be a number from 1 to %1.").arg(kMaxBatchDigits));
        m_digitsEdit->setFocus();
        m_digitsEdit->selectAll();
        return;
    }
    // The members change only after every check passes, so a refused OK leaves the previous
    // results in place.
    pattern = text;
    fromNumber = *numbers[0];
    toNumber = *numbers[1];
    digitCount = *numbers[2];
    QDialog::accept();
}
