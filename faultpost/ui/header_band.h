// The white band across the top of the main dialog: a bold two-line title and the logo.
#pragma once

#include <QString>

class QLabel;
class QPixmap;
class QWidget;

namespace faultpost {

class CCustomStatic;

class HeaderBand {
  public:
    // Creates the band across the owner's client width, 55 pixels high, with an empty title.
    void create(QWidget* owner);
    void setTitle(const QString& text);
    // Shows the bitmap centred, not stretched, at the band's right end.
    void setLogo(const QPixmap& bitmap);

    CCustomStatic* band() const { return band_; }
    CCustomStatic* title() const { return title_; }
    QLabel* logo() const { return logo_; }

  private:
    QWidget* owner_ = nullptr;
    CCustomStatic* band_ = nullptr;   // owned by the owner window
    CCustomStatic* title_ = nullptr;  // owned by the band
    QLabel* logo_ = nullptr;          // owned by the band
};

}  // namespace faultpost
