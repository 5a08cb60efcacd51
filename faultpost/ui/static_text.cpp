/*
 * Builds a word-wrapped plain-text label as a child of the given widget, shown at once at a fixed
 * rectangle, so markup in the text is displayed literally.
 */
#include "faultpost/ui/static_text.h"

namespace faultpost {

QLabel* addStatic(QWidget* parent, const QString& text, const QRect& rect, const QFont& font) {
    auto* label = new QLabel(parent);  // owned by the parent widget
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(rect);
    label->setFont(font);
    label->setText(text);
    label->show();
    return label;
}

}  // namespace faultpost
