/*
 * Lays a dialog's child controls out by anchor flags. AddAnchor records a control's rectangle and
 * the ratios ComputeRatios derives from it at the size last laid out. On each resize, Layout takes
 * the change from that size, lets ApplyAnchor compute each new rectangle axis by axis, and moves
 * only controls whose rectangle changed. Controls are found by a dynamic "controlId" property, so
 * SetControlId has to come before AddAnchor. Initialize has to come before AddAnchor too, because
 * it sets the size the ratios refer to.
 */
#include "homepane/pane/resizing_dialog.h"

#include <QSizeGrip>

namespace homepane {

namespace {

constexpr char kControlId[] = "controlId";
constexpr int kGripSize = 10;

// One axis: near and far edge, change of the dialog's extent, new extent, ratios.
void ApplyAxis(int flags, int& nearEdge, int& farEdge, int delta, int extent, double posRatio,
               double sizeRatio) {
    // When flags combine, they apply in this order, each working on the edges the previous one
    // left: stretch, move, scale position, scale size.
    if (flags & ANCHOR_STRETCH) {
        farEdge += delta;
    }
    if (flags & ANCHOR_MOVE) {
        nearEdge += delta;
        farEdge += delta;
    }
    if (flags & ANCHOR_SCALE_POSITION) {
        // extent * posRatio / (posRatio + 1) equals extent * left / oldExtent. For example, left
        // 100 in width 400 gives ratio 1/3; at width 800 this is 200, so both edges move by 100
        // and the width is kept.
        const int moved = static_cast<int>(extent * posRatio / (posRatio + 1)) - nearEdge;
        nearEdge += moved;
        farEdge += moved;
    }
    if (flags & ANCHOR_SCALE_SIZE) {
        // For example, width 50 in a 400 dialog gives ratio 0.125; at 800 the far edge becomes
        // near + 100, truncated toward zero.
        farEdge = nearEdge + static_cast<int>(extent * sizeRatio);
    }
}

AnchorRect RectOf(const QWidget* control) {
    const QRect g = control->geometry();
    // Right and bottom are left + width and top + height, one past the last pixel.
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

}  // namespace

void ComputeRatios(Anchor& a, int w, int h) {
    // A control reaching the far edge would divide by zero: it keeps ratio 0.
    if ((a.horizontal & ANCHOR_SCALE_POSITION) && w != a.rect.left) {
        a.posRatioX = static_cast<double>(a.rect.left) / (w - a.rect.left);
    }
    // A zero extent leaves the size ratio at 0.
    if ((a.horizontal & ANCHOR_SCALE_SIZE) && w != 0) {
        a.sizeRatioX = static_cast<double>(a.rect.width()) / w;
    }
    if ((a.vertical & ANCHOR_SCALE_POSITION) && h != a.rect.top) {
        a.posRatioY = static_cast<double>(a.rect.top) / (h - a.rect.top);
    }
    if ((a.vertical & ANCHOR_SCALE_SIZE) && h != 0) {
        a.sizeRatioY = static_cast<double>(a.rect.height()) / h;
    }
}

AnchorRect ApplyAnchor(const Anchor& a, int dx, int dy, int newWidth, int newHeight) {
    AnchorRect r = a.rect;
    ApplyAxis(a.horizontal, r.left, r.right, dx, newWidth, a.posRatioX, a.sizeRatioX);
    ApplyAxis(a.vertical, r.top, r.bottom, dy, newHeight, a.posRatioY, a.sizeRatioY);
    return r;
}

void SetControlId(QWidget* control, int id) {
    control->setProperty(kControlId, id);
}

QWidget* FindControl(QWidget* dialog, int id) {
    // Only direct children are searched, and the first with a matching id wins.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant v = child->property(kControlId);
        if (v.isValid() && v.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

ResizingLayout::ResizingLayout(QWidget* dialog, ShrinkLimit shrinkLimit)
    : dialog_(dialog), shrinkLimit_(shrinkLimit) {}

void ResizingLayout::Initialize(SizeGrip grip) {
    lastSize_ = dialog_->size();
    initialWidth_ = lastSize_.width();
    initialHeight_ = lastSize_.height();
    // Parented to the dialog, so it dies with it and the QPointer then reads null.
    grip_ = new QSizeGrip(dialog_);  // owned by the dialog
    SetControlId(grip_, kGripId);
    grip_->setGeometry(0, 0, kGripSize, kGripSize);
    // Places the grip in the bottom-right corner; the move anchor below keeps it there as the
    // dialog changes size.
    grip_->move(dialog_->width() - kGripSize, dialog_->height() - kGripSize);
    grip_->setVisible(grip == SizeGrip::Visible);
    AddAnchor(kGripId, ANCHOR_MOVE, ANCHOR_MOVE);
    // Set before ApplyLimits, which does nothing until this flag is true.
    initialized_ = true;
    ApplyLimits();
}

void ResizingLayout::SetResizable(bool x, bool y) {
    resizableX_ = x;
    resizableY_ = y;
    ApplyLimits();
}

void ResizingLayout::ApplyLimits() {
    // A dialog embedded as a child widget gets no minimum or maximum.
    if (!initialized_ || !dialog_->isWindow()) {
        return;  // tracking limits concern a window the user drags
    }
    // The initial size is the minimum. A non-resizable axis also gets it as its maximum, which
    // fixes that axis.
    dialog_->setMinimumSize(initialWidth_, initialHeight_);
    dialog_->setMaximumWidth(resizableX_ ? QWIDGETSIZE_MAX : initialWidth_);
    dialog_->setMaximumHeight(resizableY_ ? QWIDGETSIZE_MAX : initialHeight_);
}

bool ResizingLayout::AddAnchor(int id, int horizontal, int vertical) {
    QWidget* control = FindControl(dialog_, id);
    if (!control) {
        return false;
    }
    Anchor a;
    a.id = id;
    a.horizontal = horizontal;
    a.vertical = vertical;
    a.rect = RectOf(control);
    a.clip = true;
    // Ratios refer to lastSize_ because the rectangle is the control's current geometry, which
    // matches the size last laid out.
    ComputeRatios(a, lastSize_.width(), lastSize_.height());
    anchors_.push_back(a);
    return true;
}

int ResizingLayout::Layout() {
    if (anchors_.empty()) {
        return 0;
    }
    QSize size = dialog_->size();
    const bool limitWidth =
        shrinkLimit_ == ShrinkLimit::Width || shrinkLimit_ == ShrinkLimit::WidthAndHeight;
    const bool limitHeight =
        shrinkLimit_ == ShrinkLimit::Height || shrinkLimit_ == ShrinkLimit::WidthAndHeight;
    // For example, with ShrinkLimit::Width, initial width 400 and the dialog dragged to 300, the
    // layout is computed for 400 and the controls keep their 400-wide places.
    if (limitWidth && size.width() < initialWidth_) {
        size.setWidth(initialWidth_);
    }
    if (limitHeight && size.height() < initialHeight_) {
        size.setHeight(initialHeight_);
    }
    // Measured from the last laid-out size, not the initial one, because each anchor's rectangle
    // is updated on every pass.
    const int dx = size.width() - lastSize_.width();
    const int dy = size.height() - lastSize_.height();
    int moves = 0;
    for (Anchor& a : anchors_) {
        const AnchorRect r = ApplyAnchor(a, dx, dy, size.width(), size.height());
        if (r == a.rect) {
            continue;
        }
        // If the control is no longer found, the anchor still takes the new rectangle but the move
        // is not counted.
        if (QWidget* control = FindControl(dialog_, a.id)) {
            control->setGeometry(r.left, r.top, r.width(), r.height());
            ++moves;
        }
        a.rect = r;
    }
    // The clamped size is stored, so the next change is measured from what the controls were
    // actually laid out for.
    lastSize_ = size;
    return moves;
}

CResizingDialog::CResizingDialog(ShrinkLimit shrinkLimit, QWidget* parent)
    : QWidget(parent), layout_(this, shrinkLimit) {}

bool CResizingDialog::Create(QWidget* parent) {
    // Without a parent the dialog becomes a top-level window; with one it is a child widget, and
    // ApplyLimits then sets no limits.
    setParent(parent, parent ? Qt::Widget : Qt::Window);
    // An override of OnInitDialog that does not call this one leaves the layout uninitialised, so
    // resizeEvent never lays out.
    OnInitDialog();
    return true;
}

void CResizingDialog::OnInitDialog() {
    layout_.Initialize(sizeGrip_);
}

void CResizingDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resize events that arrive before Initialize, such as those during construction, are ignored.
    if (layout_.Initialized()) {
        layout_.Layout();
    }
}

}  // namespace homepane
