#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/hyperlink.h"

namespace {

using faultpost::CCustomStatic;
using faultpost::HyperlinkClickEvent;

// Records the link clicks posted to it.
class ClickReceiver : public QObject {
  public:
    explicit ClickReceiver(int type) : type_(type) {}
    bool event(QEvent* event) override {
        if (event->type() == type_) {
            const auto* click = static_cast<HyperlinkClickEvent*>(event);
            clicks.push_back({click->wParam, click->lParam});
            return true;
        }
        return QObject::event(event);
    }
    std::vector<std::pair<qintptr, qintptr>> clicks;

  private:
    int type_;
};

class HyperlinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent.resize(300, 100);
        link = new CCustomStatic(&parent);
        link->setGeometry(10, 10, 100, 20);
        link->setText(QStringLiteral("click here"));
        link->setFont(faultpost::normalFont());
        link->makeHyperlink(&receiver, messageId);
        parent.show();
    }

    int delivered() {
        QCoreApplication::sendPostedEvents(&receiver);
        return static_cast<int>(receiver.clicks.size());
    }

    static void enter(QWidget* widget) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &event);
    }
    static void move(QWidget* widget, QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }

    const int messageId = QEvent::registerEventType();
    ClickReceiver receiver{messageId};
    QWidget parent;
    CCustomStatic* link = nullptr;
};

TEST_F(HyperlinkTest, PressOnActiveLinkPostsOneClickWith66) {
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(delivered(), 1);  // on press, not on release
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(delivered(), 1);
    EXPECT_EQ(receiver.clicks[0].first, 66);
    EXPECT_EQ(receiver.clicks[0].second, 66);

    QTest::mousePress(link, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(delivered(), 1);
}

TEST_F(HyperlinkTest, InertLinkIgnoresPressesAndShowsWaitCursor) {
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    link->setHyperlinkEnabled(false);
    EXPECT_EQ(link->property(faultpost::hyperlink::kStatus).toInt(), 0);
    EXPECT_EQ(link->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(link->isEnabled());  // the control itself is never disabled
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(delivered(), 0);

    enter(link);
    EXPECT_FALSE(link->font().underline());

    link->setHyperlinkEnabled(true);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(delivered(), 1);
}

TEST_F(HyperlinkTest, HoverUnderlinesAndLeavingRemovesIt) {
    EXPECT_FALSE(link->font().underline());
    enter(link);
    EXPECT_TRUE(link->font().underline());
    move(link, QPoint(500, 5));  // outside the control's rectangle
    EXPECT_FALSE(link->font().underline());
    move(link, QPoint(3, 3));
    EXPECT_TRUE(link->font().underline());
    leave(link);
    EXPECT_FALSE(link->font().underline());
    // The rest of the font is the one the control had before it became a link.
    EXPECT_EQ(link->font().family(), faultpost::normalFont().family());
}

TEST_F(HyperlinkTest, StoresItsStateInNamedProperties) {
    using namespace faultpost::hyperlink;
    EXPECT_EQ(link->property(kFromStatic).toInt(), 1);
    EXPECT_EQ(link->property(kMsgIdWhenClick).toInt(), messageId);
    EXPECT_EQ(link->property(kWindowHandleClick).value<QObject*>(), &receiver);
    EXPECT_EQ(link->property(kStatus).toInt(), 1);
    EXPECT_TRUE(link->property(kUnderlineFont).value<QFont>().underline());
    EXPECT_FALSE(link->property(kOriginalFont).value<QFont>().underline());
    EXPECT_TRUE(link->property(kOriginalProc).isValid());
    EXPECT_TRUE(parent.property(kOriginalProc).isValid());
}

TEST_F(HyperlinkTest, TwoLinksShareOneParentFilter) {
    const QVariant first = parent.property(faultpost::hyperlink::kOriginalProc);
    auto* second = new CCustomStatic(&parent);
    second->setText(QStringLiteral("second"));
    second->makeHyperlink(&receiver, messageId);
    EXPECT_EQ(parent.property(faultpost::hyperlink::kOriginalProc), first);
    EXPECT_EQ(parent
                  .findChildren<QObject*>(QStringLiteral("_Hyperlink_parent_filter_"),
                                          Qt::FindDirectChildrenOnly)
                  .size(),
              1);
    EXPECT_EQ(second->paintTextColor(), QColor(0, 0, 255));
}

TEST_F(HyperlinkTest, LinkPaintsBlueInBothStates) {
    for (bool enabled : {true, false}) {
        link->setHyperlinkEnabled(enabled);
        EXPECT_EQ(link->paintTextColor(), QColor(0, 0, 255));
        // The parent's usual background, not the static's own brush.
        EXPECT_EQ(link->paintBackground().color(), parent.palette().color(QPalette::Window));
        const QImage image = link->grab().toImage();
        bool blue = false;
        for (int y = 0; y < image.height() && !blue; ++y) {
            for (int x = 0; x < image.width() && !blue; ++x) {
                const QColor c = image.pixelColor(x, y);
                blue = c.blue() > 200 && c.red() < 90 && c.green() < 90;
            }
        }
        EXPECT_TRUE(blue) << "enabled=" << enabled;
    }
}

TEST_F(HyperlinkTest, NoClickIsPostedToANotifyObjectThatIsGone) {
    auto gone = std::make_unique<QObject>();
    auto* other = new CCustomStatic(&parent);
    other->setGeometry(10, 40, 100, 20);
    other->makeHyperlink(gone.get(), messageId);
    gone.reset();
    QTest::mousePress(other, Qt::LeftButton, {}, QPoint(5, 5));  // must not crash
    EXPECT_FALSE(other->property(faultpost::hyperlink::kWindowHandleClick).isValid());
}

TEST(CustomStaticTest, PlainStaticPaintsItsOwnColoursAndIgnoresLinkStatus) {
    QWidget parent;
    parent.resize(200, 60);
    CCustomStatic label(&parent);
    label.setGeometry(0, 0, 150, 30);
    label.setText(QStringLiteral("MMMM"));
    label.setBackgroundColor(QColor(10, 20, 30));
    label.setTextColor(QColor(250, 250, 0));
    label.setHyperlinkEnabled(false);
    EXPECT_FALSE(label.property(faultpost::hyperlink::kStatus).isValid());
    EXPECT_FALSE(label.isHyperlink());
    EXPECT_EQ(label.paintTextColor(), QColor(250, 250, 0));

    const QImage image = label.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(10, 20, 30));
    bool textPixel = false;
    for (int y = 0; y < image.height() && !textPixel; ++y) {
        for (int x = 0; x < image.width() && !textPixel; ++x) {
            const QColor c = image.pixelColor(x, y);
            textPixel = c.red() > 200 && c.green() > 200 && c.blue() < 60;
        }
    }
    EXPECT_TRUE(textPixel);
    // Only the background brush is answered: the text itself is drawn on the painting
    // context's default background, white, so white shows between the glyphs.
    bool whitePixel = false;
    for (int y = 0; y < image.height() && !whitePixel; ++y) {
        for (int x = 0; x < image.width() && !whitePixel; ++x) {
            whitePixel = image.pixelColor(x, y) == QColor(255, 255, 255);
        }
    }
    EXPECT_TRUE(whitePixel);
}

TEST(CustomStaticTest, NewStaticIsBlackOnWhite) {
    CCustomStatic label;
    EXPECT_EQ(label.paintTextColor(), QColor(0, 0, 0));
    EXPECT_EQ(label.paintBackground().color(), QColor(255, 255, 255));
}

}  // namespace
