#include "faultpost/ui/dialog_fonts.h"

#include <QStringList>

namespace faultpost {
namespace {

constexpr double kPointSize = 8.5;

}  // namespace

void installFontMapping() {
    const QStringList debianFaces{QStringLiteral("DejaVu Sans Condensed"),
                                  QStringLiteral("DejaVu Sans")};
    for (const char* face : {"Tahoma", "Tahoma Bold", "MS Sans Serif"}) {
        QFont::insertSubstitutions(QString::fromLatin1(face), debianFaces);
    }
}

QFont normalFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(kPointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QFont boldFontFrom(const QFont& font) {
    QFont bold = font;
    bold.setWeight(QFont::Bold);  // 700
    return bold;
}

QFont titleFont() {
    // The face name carries the weight on the original platform; here the weight says it.
    QFont font(QStringLiteral("Tahoma Bold"));
    font.setPointSizeF(kPointSize);
    font.setWeight(QFont::Bold);
    return font;
}

QFont templateFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    return font;
}

}  // namespace faultpost
