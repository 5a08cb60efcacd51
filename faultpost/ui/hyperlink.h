// Turns a static text into a clickable link. All link state lives in named dynamic properties
// of the control and of its parent, and the behaviour in event filters installed on both, so a
// link needs no object of its own beyond those filters.
#pragma once

#include <QBrush>
#include <QColor>
#include <QEvent>

class QLabel;
class QObject;
class QWidget;

namespace faultpost {

namespace hyperlink {
inline constexpr char kOriginalProc[] = "_Hyperlink_Original_Proc_";
inline constexpr char kOriginalFont[] = "_Hyperlink_Original_Font_";
inline constexpr char kUnderlineFont[] = "_Hyperlink_Underline_Font_";
inline constexpr char kFromStatic[] = "_Hyperlink_From_Static_";
inline constexpr char kMsgIdWhenClick[] = "_Hyperlink_msgid_when_click";
inline constexpr char kWindowHandleClick[] = "_Hyperlink_window_handle_click";
inline constexpr char kStatus[] = "_Hyperlink_status";
// Both parameters of the posted click.
inline constexpr qintptr kClickParam = 66;
}  // namespace hyperlink

// The click a link posts to its notify object, with the message identifier as event type.
class HyperlinkClickEvent : public QEvent {
  public:
    HyperlinkClickEvent(int type, qintptr wParam, qintptr lParam)
        : QEvent(static_cast<QEvent::Type>(type)), wParam(wParam), lParam(lParam) {}
    const qintptr wParam;
    const qintptr lParam;
};

// Sent by a static text to its parent just before it paints: the parent may change the colours.
// Unanswered, the parent's palette applies.
class ColorRequestEvent : public QEvent {
  public:
    ColorRequestEvent(QWidget* control, const QColor& text, const QBrush& background);
    static QEvent::Type eventType();

    QWidget* const control;
    QColor textColor;
    QBrush background;
};

// Makes `control` a link that posts a HyperlinkClickEvent of type `messageId` (parameters 66, 66)
// to `notify` when the left button goes down on it. The control's font must be set before: its
// underlined copy is taken now. Several links under one parent share one parent filter.
// Returns true.
bool makeHyperlink(QLabel* control, QObject* notify, int messageId);

}  // namespace faultpost
