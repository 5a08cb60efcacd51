// Fonts and dialog-unit metrics of the faultpost dialogs. The dialogs ask for the faces they were
// designed with ("Tahoma", "Tahoma Bold", "MS Sans Serif"); installFontMapping maps those names to
// fonts that Debian ships.
#pragma once

#include <QFont>
#include <QRect>

namespace faultpost {

// Face substitutions: "Tahoma", "Tahoma Bold" and "MS Sans Serif" become "DejaVu Sans"; the fonts
// below ask for its condensed cut ("DejaVu Sans Condensed", fonts-dejavu-extra), whose widths are
// close to Tahoma's, and fall back to the normal cut (fonts-dejavu-core). Call once after the
// application object exists.
void installFontMapping();

// "Tahoma", 8.5 points, normal weight.
QFont normalFont();
// The given font's description with the weight set to 700.
QFont boldFontFrom(const QFont& font);
// "Tahoma Bold", 8.5 points (the band title).
QFont titleFont();
// "MS Sans Serif", 8 points: the font of both dialog templates.
QFont templateFont();

// A rectangle given as left, top, right, bottom in client pixels.
inline QRect pixelRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace faultpost
