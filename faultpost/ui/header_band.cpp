/*
 * Builds the header band as child widgets: a white, full-width CCustomStatic 55 pixels high on the
 * owner, holding a black title label and, once setLogo is called, a logo label at its right end.
 * create must run before setTitle or setLogo, which use the widgets it makes.
 */
#include "faultpost/ui/header_band.h"

#include <QLabel>
#include <QPixmap>

#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/dialog_fonts.h"

namespace faultpost {
namespace {
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
constexpr int kBandHeight = 55;
}  // namespace

void HeaderBand::create(QWidget* owner) {
    owner_ = owner;
    const int width = owner->width();

    band_ = new CCustomStatic(owner);
    band_->setGeometry(0, 0, width, kBandHeight);
    band_->setBackgroundColor(kWhite);
    band_->show();

    title_ = new CCustomStatic(band_);
    title_->resize(width - 10, 40);
    title_->move(25, 15);
    title_->setBackgroundColor(kWhite);
    title_->setTextColor(kBlack);
    title_->setFont(titleFont());
    title_->show();
}

void HeaderBand::setTitle(const QString& text) {
    title_->setText(text);
}

void HeaderBand::setLogo(const QPixmap& bitmap) {
    const int width = band_->width();
    logo_ = new QLabel(band_);
    // For a band 400 pixels wide the logo box spans x 347 to 396 and y 3 to 52, a 49 by 49 square.
    logo_->setGeometry(pixelRect(width - 53, 3, width - 4, 52));
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setScaledContents(false);
    logo_->setPixmap(bitmap);
    logo_->show();
}

}  // namespace faultpost
