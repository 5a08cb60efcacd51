#include "faultpost/ui/custom_static.h"

#include <QCoreApplication>
#include <QPainter>

#include "faultpost/ui/hyperlink.h"

namespace faultpost {

CCustomStatic::CCustomStatic(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

void CCustomStatic::setBackgroundColor(const QColor& color) {
    background_ = QBrush(color);
    update();
}

void CCustomStatic::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void CCustomStatic::makeHyperlink(QObject* notify, int messageId) {
    faultpost::makeHyperlink(this, notify, messageId);
    hyperlink_ = true;
}

void CCustomStatic::setHyperlinkEnabled(bool enabled) {
    if (hyperlink_) {
        setProperty(hyperlink::kStatus, enabled ? 1 : 0);
    }
}

void CCustomStatic::requestColors(QColor& text, QBrush& background) {
    if (!hyperlink_) {
        text = textColor_;
        background = background_;
        return;
    }
    // A link leaves the answer to its parent: the parent's palette, turned blue by the link
    // filter installed on the parent.
    QWidget* parent = parentWidget();
    const QPalette& palette = parent ? parent->palette() : this->palette();
    ColorRequestEvent request(this, palette.color(QPalette::WindowText),
                              palette.brush(QPalette::Window));
    if (parent) {
        QCoreApplication::sendEvent(parent, &request);
    }
    text = request.textColor;
    background = request.background;
}

QColor CCustomStatic::paintTextColor() {
    QColor text;
    QBrush background;
    requestColors(text, background);
    return text;
}

QBrush CCustomStatic::paintBackground() {
    QColor text;
    QBrush background;
    requestColors(text, background);
    return background;
}

void CCustomStatic::paintEvent(QPaintEvent* /*event*/) {
    QColor text;
    QBrush background;
    requestColors(text, background);
    QPainter painter(this);
    painter.fillRect(rect(), background);
    painter.setPen(text);
    if (!hyperlink_) {
        // Only the brush is answered: the text itself keeps the painting context's default
        // background, white. A link's parent answers with its own background instead.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(QColor(255, 255, 255));
    }
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap,
                     this->text());
}

}  // namespace faultpost
