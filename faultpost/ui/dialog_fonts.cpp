#include "faultpost/ui/dialog_fonts.h"

#include <QStringList>

namespace faultpost {
namespace {

constexpr double kPointSize = 8.5;

}  // namespace

void installFontMapping() {
    for (const char* face : {"Tahoma", "Tahoma Bold", "MS Sans Serif"}) {
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("DejaVu Sans"));
    }
}

// DejaVu Sans is wider than Tahoma; its condensed cut keeps the texts inside the rectangles
// that were laid out for Tahoma.
QFont mappedFont(const char* face, double points) {
    QFont font(QString::fromLatin1(face));
    font.setPointSizeF(points);
    font.setStretch(QFont::Condensed);
    return font;
}

QFont normalFont() {
    QFont font = mappedFont("Tahoma", kPointSize);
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
    QFont font = mappedFont("Tahoma Bold", kPointSize);
    font.setWeight(QFont::Bold);
    return font;
}

QFont templateFont() {
    return mappedFont("MS Sans Serif", 8);
}

}  // namespace faultpost
