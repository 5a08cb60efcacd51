#include "faultpost/ui/upload_progress_panel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "faultpost/ui/dialog_fonts.h"

namespace faultpost {

namespace {

constexpr double kMega = 1024.0 * 1024.0;

QString amount(std::uint64_t bytes, bool inMega) {
    return inMega ? QString::number(static_cast<double>(bytes) / kMega, 'f', 1) + " MB"
                  : QString::number((bytes + 1023) / 1024) + " KB";
}

// The bar counts in KiB: its range is an int, a report may be larger than 2 GiB.
int kib(std::uint64_t bytes) {
    return static_cast<int>(bytes / 1024);
}

}  // namespace

QString uploadProgressText(std::uint64_t sent, std::uint64_t total) {
    const bool inMega = static_cast<double>(total) >= kMega;
    return QStringLiteral("Sending the report: %1 of %2")
        .arg(amount(sent, inMega), amount(total, inMega));
}

// Laid out in the free band between the texts and the details line, in the dialog's pixels.
UploadProgressPanel::UploadProgressPanel(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setGeometry(pixelRect(25, 141, 419, 171));
    const QFont normal = normalFont();
    label_->setFont(normal);
    label_->setGeometry(0, 1, 305, 14);
    bar_->setGeometry(0, 17, 305, 9);
    bar_->setTextVisible(false);
    cancel_->setFont(normal);
    cancel_->setGeometry(319, 3, 75, 24);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &UploadProgressPanel::cancelRequested);
    setProgress(0, 0);
}

void UploadProgressPanel::setProgress(std::uint64_t sent, std::uint64_t total) {
    label_->setText(uploadProgressText(sent, total));
    bar_->setRange(0, std::max(kib(total), 1));
    bar_->setValue(std::min(kib(sent), bar_->maximum()));
}

}  // namespace faultpost
