/*
 * Checks anchor-based resizing in two ways. A table drives ApplyAnchor directly with a control
 * rectangle, the old dialog size and the new one. A dialog test then places real Qt labels,
 * anchors them by control id and resizes the dialog. It checks the size grip and both labels after
 * the resize.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include "homepane/pane/resizing_dialog.h"

namespace {

using namespace homepane;

// Ratios are computed against the original size w by hgt, which the scale flags later apply to the
// new size.
Anchor MakeAnchor(int h, int v, AnchorRect r, int w, int hgt) {
    Anchor a;
    a.horizontal = h;
    a.vertical = v;
    a.rect = r;
    ComputeRatios(a, w, hgt);
    return a;
}

TEST(ApplyAnchor, Table) {
    struct Case {
        const char* what;
        int h, v;
        AnchorRect rect;
        int w0, h0, w1, h1;
        AnchorRect expected;
    };
    // Rects are {left, top, right, bottom}. For example, a move by 450 − 400 = 50 and 320 − 300 =
    // 20 takes {390, 290, 400, 300} to {440, 310, 450, 320}. Scaling from 400 to 600 maps left 100
    // to 150 and keeps the width of 50. Scaling size maps 100 wide to 150 and 30 high to 60.
    const Case cases[] = {
        {"grip follows the corner",
         ANCHOR_MOVE,
         ANCHOR_MOVE,
         {390, 290, 400, 300},
         400,
         300,
         450,
         320,
         {440, 310, 450, 320}},
        {"no flags stays", 0, 0, {10, 10, 100, 100}, 400, 300, 450, 320, {10, 10, 100, 100}},
        {"stretch grows by 40",
         ANCHOR_STRETCH,
         0,
         {10, 10, 100, 50},
         400,
         300,
         440,
         300,
         {10, 10, 140, 50}},
        {"move moves by 40",
         ANCHOR_MOVE,
         0,
         {10, 10, 100, 50},
         400,
         300,
         440,
         300,
         {50, 10, 140, 50}},
        {"scale position 100 in 400 to 600",
         ANCHOR_SCALE_POSITION,
         0,
         {100, 0, 150, 20},
         400,
         300,
         600,
         300,
         {150, 0, 200, 20}},
        {"scale size",
         ANCHOR_SCALE_SIZE,
         ANCHOR_SCALE_SIZE,
         {0, 0, 100, 30},
         400,
         300,
         600,
         600,
         {0, 0, 150, 60}},
        {"vertical stretch shrinks",
         0,
         ANCHOR_STRETCH,
         {0, 10, 10, 200},
         400,
         300,
         400,
         250,
         {0, 10, 10, 150}},
    };
    for (const auto& c : cases) {
        const Anchor a = MakeAnchor(c.h, c.v, c.rect, c.w0, c.h0);
        // ApplyAnchor gets both the size change and the new size: the change is what moves and
        // stretches, and the new size is what the scale cases are measured against.
        EXPECT_EQ(ApplyAnchor(a, c.w1 - c.w0, c.h1 - c.h0, c.w1, c.h1), c.expected) << c.what;
    }
}

TEST(ResizingDialog, LaysOutAndSkipsUnchangedControls) {
    CResizingDialog dialog;
    dialog.resize(400, 300);
    auto* fixed = new QLabel(&dialog);
    // Anchored with no flags below, so this geometry must survive the resize.
    fixed->setGeometry(58, 2, 216, 196);
    SetControlId(fixed, 18241);
    auto* stretched = new QLabel(&dialog);
    stretched->setGeometry(10, 250, 100, 20);
    SetControlId(stretched, 5);
    // Create places the size grip; the anchors are added after it, looked up by the ids set with
    // SetControlId.
    dialog.Create(nullptr);
    ASSERT_TRUE(dialog.AddAnchor(18241, 0, 0));
    ASSERT_TRUE(dialog.AddAnchor(5, ANCHOR_STRETCH, ANCHOR_MOVE));
    // No control carries id 999, so the anchor is refused.
    EXPECT_FALSE(dialog.AddAnchor(999, 0, 0));

    QWidget* grip = FindControl(&dialog, kGripId);
    ASSERT_NE(grip, nullptr);
    // A 10×10 grip in the bottom-right corner of the 400×300 dialog, hidden until the dialog is
    // shown.
    EXPECT_EQ(grip->geometry(), QRect(390, 290, 10, 10));
    EXPECT_FALSE(grip->isVisibleTo(&dialog));

    dialog.show();
    // The size changes by 40 and 30: the grip moves to (430, 320), and the stretched label widens
    // from 100 to 140 and moves down from 250 to 280.
    dialog.resize(440, 330);
    // Lets the resize reach the dialog before the geometries are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(grip->geometry(), QRect(430, 320, 10, 10));
    EXPECT_EQ(fixed->geometry(), QRect(58, 2, 216, 196));
    EXPECT_EQ(stretched->geometry(), QRect(10, 280, 140, 20));
    // A layout pass at the size already laid out reports 0.
    EXPECT_EQ(dialog.Resizer().Layout(), 0) << "an unchanged size moves nothing";
}

}  // namespace
