// "Go to object…": shows a node by its identifier, for objects the database does not list
// (or not yet): the identifier, the category and the extra data, as IPDPlugin::Load takes them.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <optional>
#include <vector>

#include "tools/pdconsole/console_tree.h"

namespace tools::pdconsole {

class GoToDialog : public QDialog {
    Q_OBJECT
  public:
    // Offers the categories of `configs`, each once, in the plug-in's order.
    GoToDialog(const std::vector<ConfigRow>& configs, QWidget* parent);

    // The node the fields describe; none while the identifier is empty.
    std::optional<NodeTarget> target() const;

    QLineEdit* identifier() const { return identifier_; }
    QComboBox* category() const { return category_; }
    QLineEdit* extra() const { return extra_; }

  private:
    QLineEdit* identifier_;
    QComboBox* category_;
    QLineEdit* extra_;
};

}  // namespace tools::pdconsole
