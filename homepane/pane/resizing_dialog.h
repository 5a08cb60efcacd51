// Keeps chosen child controls anchored to a dialog's edges, or scaled with it, as the dialog
// changes size; limits the tracking size; keeps a size grip in the bottom-right corner.
// ResizingLayout is the engine, so that panes whose base class is fixed elsewhere can use it
// too; CResizingDialog is the dialog base built on it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

class QSizeGrip;

namespace homepane {

enum AnchorFlag : int {
    ANCHOR_STRETCH = 1,         // the far edge moves by the change of the extent
    ANCHOR_SCALE_SIZE = 2,      // the extent follows the dialog's extent by a ratio
    ANCHOR_MOVE = 4,            // both edges move by the change of the extent
    ANCHOR_SCALE_POSITION = 8,  // the near edge keeps its proportional place
};

constexpr int kGripId = 17733;

// Whether Layout lays the controls out for the initial extent when the dialog is smaller.
enum class ShrinkLimit { None, Width, Height, WidthAndHeight };

// Whether the size grip in the bottom-right corner shows.
enum class SizeGrip { Hidden, Visible };

// Windows-style rectangle: right and bottom are exclusive.
struct AnchorRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const AnchorRect&) const = default;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Anchor {
    int id = 0;
    int horizontal = 0;
    int vertical = 0;
    AnchorRect rect;
    bool clip = true;
    double posRatioX = 0, posRatioY = 0, sizeRatioX = 0, sizeRatioY = 0;
};

// Ratios of a control at `rect` in a dialog of the given size, for the anchor's flags.
void ComputeRatios(Anchor& anchor, int dialogWidth, int dialogHeight);

// Where the anchor's control goes after the dialog changed size by (dx, dy) to the new extent.
AnchorRect ApplyAnchor(const Anchor& anchor, int dx, int dy, int newWidth, int newHeight);

// Child controls are found by their "controlId" property.
void SetControlId(QWidget* control, int id);
QWidget* FindControl(QWidget* dialog, int id);

class ResizingLayout {
  public:
    ResizingLayout(QWidget* dialog, ShrinkLimit shrinkLimit);

    // Records the initial size and places the size grip.
    void Initialize(SizeGrip grip);
    bool AddAnchor(int id, int horizontal, int vertical);
    // Lays the anchored controls out for the dialog's current size; returns how many moved.
    int Layout();

    const std::vector<Anchor>& Anchors() const { return anchors_; }
    bool Initialized() const { return initialized_; }
    void SetResizable(bool x, bool y);

  private:
    void ApplyLimits();

    QWidget* dialog_;
    std::vector<Anchor> anchors_;
    QSize lastSize_;
    int initialWidth_ = 0;
    int initialHeight_ = 0;
    bool resizableX_ = true;
    bool resizableY_ = true;
    QPointer<QSizeGrip> grip_;
    bool initialized_ = false;
    ShrinkLimit shrinkLimit_;
};

class CResizingDialog : public QWidget {
  public:
    explicit CResizingDialog(ShrinkLimit shrinkLimit = ShrinkLimit::None,
                             QWidget* parent = nullptr);

    // Makes the dialog a child of `parent` and initialises the layout.
    bool Create(QWidget* parent);
    bool AddAnchor(int id, int horizontal, int vertical) {
        return layout_.AddAnchor(id, horizontal, vertical);
    }
    ResizingLayout& Resizer() { return layout_; }

  protected:
    virtual void OnInitDialog();
    void resizeEvent(QResizeEvent* event) override;

    SizeGrip sizeGrip_ = SizeGrip::Hidden;

  private:
    ResizingLayout layout_;
};

}  // namespace homepane
