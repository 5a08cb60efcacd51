/*
 * Turns a QLabel into a clickable link with event filters and dynamic properties. makeHyperlink
 * installs one LinkParentFilter per parent, which answers the ColorRequestEvent a link sends its
 * parent with blue text, and a LinkControlFilter on the label, which reads kStatus to choose the
 * cursor, underline on hover and, on a left press while active, post a HyperlinkClickEvent to the
 * notify object. Fonts, message id and target live as properties on the label, so the filter keeps
 * only its underline flag.
 */
#include "faultpost/ui/hyperlink.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QVariant>
#include <QWidget>

namespace faultpost {
namespace {

using namespace hyperlink;

const QColor kLinkBlue(0, 0, 255);

// Stands in for the parent's replaced window procedure: answers the colour request of every
// link child with blue text on the parent's usual background.
class LinkParentFilter : public QObject {
  public:
    explicit LinkParentFilter(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("_Hyperlink_parent_filter_"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only controls whose kFromStatic property is 1 turn blue; the background filled in by the
        // sender is left as it is, and the event goes on to the parent.
        if (event->type() == ColorRequestEvent::eventType()) {
            auto* request = static_cast<ColorRequestEvent*>(event);
            if (request->control && request->control->property(kFromStatic).toInt() == 1) {
                request->textColor = kLinkBlue;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Stands in for the control's replaced window procedure.
class LinkControlFilter : public QObject {
  public:
    explicit LinkControlFilter(QLabel* control) : QObject(control), control_(control) {
        setObjectName(QStringLiteral("_Hyperlink_control_filter_"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_) {
            return false;
        }
        // Read before the switch; for a kStatus change the property already holds its new value.
        // An inert link gets the wait cursor.
        const bool active = control_->property(kStatus).toInt() == 1;
        switch (event->type()) {
            case QEvent::DynamicPropertyChange:
                if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kStatus) {
                    applyCursor(active);
                }
                break;
            case QEvent::Enter:
                applyCursor(active);
                if (active) {
                    setUnderlined(true);
                }
                break;
            // While active the underline follows whether the pointer is inside the label; the
            // mouse tracking set by makeHyperlink lets these moves arrive with no button pressed.
            case QEvent::MouseMove:
                if (active) {
                    const auto* move = static_cast<QMouseEvent*>(event);
                    setUnderlined(control_->rect().contains(move->position().toPoint()));
                }
                break;
            // Leave removes the underline even for an inert link, so a link made inert while
            // hovered does not stay underlined.
            case QEvent::Leave:
                setUnderlined(false);
                break;
            case QEvent::MouseButtonPress:
                if (active && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    postClick();
                }
                break;
            default:
                break;
        }
        return false;  // the label's own handling always runs afterwards
    }

  private:
    void applyCursor(bool active) {
        control_->setCursor(active ? Qt::PointingHandCursor : Qt::WaitCursor);
    }

    // The flag avoids swapping fonts on every move; the font comes from the kOriginalFont or
    // kUnderlineFont property stored by makeHyperlink.
    void setUnderlined(bool on) {
        if (underlined_ == on) {
            return;
        }
        underlined_ = on;
        control_->setFont(control_->property(on ? kUnderlineFont : kOriginalFont).value<QFont>());
        control_->update();
    }

    // Posting delivers the click after the current event is handled; a target cleared when it was
    // destroyed turns the click into nothing.
    void postClick() {
        const int messageId = control_->property(kMsgIdWhenClick).toInt();
        QObject* target = control_->property(kWindowHandleClick).value<QObject*>();
        if (target) {
            QCoreApplication::postEvent(
                target, new HyperlinkClickEvent(messageId, kClickParam, kClickParam));
        }
    }

    QLabel* const control_;
    bool underlined_ = false;
};

}  // namespace

ColorRequestEvent::ColorRequestEvent(QWidget* control, const QColor& text, const QBrush& background)
    : QEvent(eventType()), control(control), textColor(text), background(background) {}

// Registered once on the first call, so every ColorRequestEvent and the parent filter's check
// share one type number.
QEvent::Type ColorRequestEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The parent's kOriginalProc property marks that its filter is installed, so all links under one
// parent share a single parent filter; each call installs a new control filter.
bool makeHyperlink(QLabel* control, QObject* notify, int messageId) {
    if (QWidget* parent = control->parentWidget();
        parent && !parent->property(kOriginalProc).isValid()) {
        auto* filter = new LinkParentFilter(parent);  // owned by the parent
        parent->installEventFilter(filter);
        parent->setProperty(kOriginalProc, QVariant::fromValue<QObject*>(filter));
    }
    control->setMouseTracking(true);  // movement reaches the link without a pressed button

    auto* filter = new LinkControlFilter(control);  // owned by the control
    control->installEventFilter(filter);
    control->setProperty(kOriginalProc, QVariant::fromValue<QObject*>(filter));

    const QFont original = control->font();
    QFont underline = original;
    underline.setUnderline(true);
    control->setProperty(kOriginalFont, original);
    control->setProperty(kUnderlineFont, underline);
    control->setProperty(kFromStatic, 1);
    control->setProperty(kMsgIdWhenClick, messageId);
    control->setProperty(kWindowHandleClick, QVariant::fromValue<QObject*>(notify));
    // A click must never be posted to an object that is gone.
    QObject::connect(notify, &QObject::destroyed, control,
                     [control] { control->setProperty(kWindowHandleClick, QVariant()); });
    // The link starts active, with the hand cursor LinkControlFilter uses for kStatus 1.
    control->setProperty(kStatus, 1);
    control->setCursor(Qt::PointingHandCursor);
    return true;
}

}  // namespace faultpost
