// The settings binding: what option.ini and the stored selection say, shown in the window's controls
// at start; the format and profile choices kept in step with the selection; and Exit, which keeps
// the choices for the next start.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/MessageBox.h"
#include "profiles/CEditorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

void CZemVideoConverterDlg::showSettings()
{
    ApplyStartupSelection(m_profiles);
    const auto& formats = OutputFormats();
    for (const auto& format : formats)
        m_formatCombo->addItem(QString::fromStdString(format.title));
    m_formatCombo->setCurrentIndex(m_profiles.selection.OutFMT);
    fillProfileCombo(m_profiles.selection.OutFMT, m_profiles.selection.Profile);

    m_destEdit->setText(QString::fromStdString(WithTrailingSlash(m_settings.destFolder)));
    m_destPath = m_destEdit->text().toStdString();

    setWindowTitle(QString::fromStdString(m_settings.productName + " " + m_settings.productVersion));
    m_openWhenDoneCheck->setChecked(m_settings.openFolderWhenDone == 1);
    m_shutdownCheck->setChecked(m_settings.shutdownWhenDone == 1);
    m_jobsSpin->setValue(m_settings.jobs);
}

void CZemVideoConverterDlg::onFormatActivated(int index)
{
    if (index < 0)
        return;
    ApplyFormatChanged(m_profiles, m_formatCombo->itemText(index).toStdString());
    fillProfileCombo(m_profiles.selection.OutFMT, 0);
}

void CZemVideoConverterDlg::fillProfileCombo(int formatIndex, int row)
{
    m_profileCombo->clear();
    for (const auto& profile : OutputFormats()[static_cast<std::size_t>(formatIndex)].rows) {
        m_profileCombo->addItem(QString::fromStdString(profile.name));
        if (!profile.description.empty())
            m_profileCombo->setItemData(m_profileCombo->count() - 1, QString::fromStdString(profile.description),
                                        Qt::ToolTipRole);
    }
    m_profileCombo->setCurrentIndex(row);
    showProfileDescription();
}

void CZemVideoConverterDlg::showProfileDescription()
{
    m_profileCombo->setToolTip(m_profileCombo->currentData(Qt::ToolTipRole).toString());
}

void CZemVideoConverterDlg::onProfileActivated(int index)
{
    if (index < 0)
        return;
    ApplyProfileChanged(m_profiles, m_formatCombo->currentText().toStdString(), index);
    showProfileDescription();
}

void CZemVideoConverterDlg::OnProfileEditor()
{
    int row = 0;
    if (!CEditorDlg::Edit(this, m_formatCombo->currentText().toStdString(), m_profiles, &row))
        return;
    QSignalBlocker block(m_profileCombo);
    m_profileCombo->setCurrentIndex(row);
    showProfileDescription();
}

void CZemVideoConverterDlg::OnExit()
{
    m_settings.openFolderWhenDone = m_openWhenDoneCheck->isChecked() ? 1 : 0;
    m_settings.shutdownWhenDone = m_shutdownCheck->isChecked() ? 1 : 0;
    m_settings.jobs = m_jobsSpin->value();
    // option.ini keeps at most 511 characters of the folder; a longer one would come back cut, so the
    // stored one stays, and the user, who chose to keep the settings, learns that this one is not kept.
    constexpr size_t kMaxStoredFolder = 511;
    const bool folderTooLong = m_destPath.size() > kMaxStoredFolder;
    if (!m_destPath.empty() && !folderTooLong)
        m_settings.destFolder = m_destPath;
    // The user chose to keep these settings: if they cannot be kept, say where and why before leaving.
    std::string error;
    const bool optionsSaved = SaveOptions(m_settings, &error);
    const bool selectionSaved = SaveSelection(m_profiles.selection, optionsSaved ? &error : nullptr);
    if (!optionsSaved || !selectionSaved)
        MessageBox::critical(this, "Error", QString::fromStdString("The settings could not be saved.\n" + error));
    if (folderTooLong)
        MessageBox::warning(this, "Warning",
                            QString("The destination folder is not kept for the next start: its path has %1 bytes, "
                                    "and the settings file keeps at most %2.\nThe next start uses %3")
                                .arg(m_destPath.size())
                                .arg(kMaxStoredFolder)
                                .arg(QString::fromStdString(m_settings.destFolder)));
    accept();
}
