/*
 * A small form dialog gathers an identifier, a category and extra text, and turns them into a
 * target for the console's goTo. The category list comes from the plug-in's configuration rows,
 * with one entry per distinct category in the order first seen and the category's number as item
 * data. The Show button is enabled only while the identifier holds non-blank text.
 */
#include "tools/pdconsole/goto_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <algorithm>

#include "tools/pdconsole/categories.h"

namespace tools::pdconsole {

// Child widgets are owned by the dialog.
GoToDialog::GoToDialog(const std::vector<ConfigRow>& configs, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Go to object"));
    identifier_ = new QLineEdit;
    identifier_->setPlaceholderText(QStringLiteral("<application id=\"…\" name=\"…\"/>"));
    identifier_->setMinimumWidth(360);
    category_ = new QComboBox;
    for (const ConfigRow& row : configs) {
        const int value = static_cast<int>(row.category);
        // findData removes duplicates: rows with categories 3, 1 and 3 give two entries, 3 and
        // then 1.
        if (category_->findData(value) < 0) {
            category_->addItem(categoryWords(row.category), value);
            category_->setItemData(category_->count() - 1,
                                   QString::fromLatin1(categoryName(row.category)),
                                   Qt::ToolTipRole);
        }
    }
    // Selects the general category when it is offered, else the first entry (findData's -1 becomes
    // 0); with no rows the combo stays empty and target() returns nothing.
    category_->setCurrentIndex(std::max(0, category_->findData(static_cast<int>(PDP_CAT_GENERAL))));
    extra_ = new QLineEdit;

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Show"));
    ok->setEnabled(false);
    connect(identifier_, &QLineEdit::textChanged, this,
            [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Identifier:"), identifier_);
    form->addRow(QStringLiteral("&Category:"), category_);
    form->addRow(QStringLiteral("&Extra data:"), extra_);
    form->addRow(buttons);
}

std::optional<NodeTarget> GoToDialog::target() const {
    if (identifier_->text().trimmed().isEmpty() || category_->currentIndex() < 0) {
        return std::nullopt;
    }
    // Blank text is checked only after trimming, but the identifier is passed on exactly as typed.
    return NodeTarget{static_cast<PDP_CATEGORY>(category_->currentData().toInt()),
                      identifier_->text().toStdU16String(), extra_->text().toStdU16String()};
}

}  // namespace tools::pdconsole
