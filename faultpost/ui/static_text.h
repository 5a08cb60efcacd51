#pragma once

#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>

namespace faultpost {

// A code-created static text: a visible child without an identifier, left-aligned and
// word-wrapped inside its rectangle. Owned by `parent`.
QLabel* addStatic(QWidget* parent, const QString& text, const QRect& rect, const QFont& font);

}  // namespace faultpost
