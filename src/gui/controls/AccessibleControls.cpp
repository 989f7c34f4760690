/*
 * Installs, once per process, an accessibility factory that gives each non-editable QComboBox an
 * AccessibleComboBox interface; for every other object the factory returns nullptr and Qt's
 * default applies. The interface reports the current text as its value. It exposes the popup view
 * as its only child, and both the show-menu and press actions open the popup. NameSpinBox puts one
 * accessible name on a spin box and on its inner line edit.
 */
#include "controls/AccessibleControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

class AccessibleComboBox final : public QAccessibleWidget
{
public:
    explicit AccessibleComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!combo()->accessibleName().isEmpty())
            return combo()->accessibleName();
        // Label relations are tried in order, and the first one whose trimmed name is non-empty
        // gives the combo box its name.
        for (const auto& [label, relation] : relations(QAccessible::Label)) {
            Q_UNUSED(relation);
            const QString name = label->text(QAccessible::Name).trimmed();
            if (!name.isEmpty())
                return name;
        }
        // The current text is the last fallback, used when there is no accessible name and no
        // labelled relation.
        return combo()->currentText();
    }

    // The open list is the one child, as with the standard drop-down.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // This matches child(): index 0 belongs only to the view, and anything else is -1.
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QComboBox")) {
        auto* combo = static_cast<QComboBox*>(object);
        // An editable one is named by its text field's label through the standard description.
        return combo->isEditable() ? nullptr : new AccessibleComboBox(combo);
    }
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    // A function-local static runs its initializer once, so repeated calls never install the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void NameSpinBox(QAbstractSpinBox* box, const QString& name)
{
    box->setAccessibleName(name);
    // The first QLineEdit descendant gets the same name; when there is none, only the box itself
    // is named.
    if (auto* field = box->findChild<QLineEdit*>())
        field->setAccessibleName(name);
}
