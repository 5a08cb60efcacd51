// A static text with its own background brush and text colour, which can be made a link.
#pragma once

#include <QBrush>
#include <QColor>
#include <QLabel>

namespace faultpost {

class CCustomStatic : public QLabel {
    Q_OBJECT
  public:
    explicit CCustomStatic(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    void setTextColor(const QColor& color);
    // Makes this control a link (see makeHyperlink) and marks it as one.
    void makeHyperlink(QObject* notify, int messageId);
    // Active or inert; only for a link, a plain static ignores it. The control itself stays
    // enabled, so an inert link looks the same as an active one.
    void setHyperlinkEnabled(bool enabled);
    bool isHyperlink() const { return hyperlink_; }

    // The colours this control paints with: its own, or for a link whatever its parent answers.
    QColor paintTextColor();
    QBrush paintBackground();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void requestColors(QColor& text, QBrush& background);

    QBrush background_{QColor(255, 255, 255)};
    QColor textColor_{0, 0, 0};
    bool hyperlink_ = false;
};

}  // namespace faultpost
