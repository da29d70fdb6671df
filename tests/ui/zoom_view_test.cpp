/*
 * Checks that a view fits a picture inside its margins, zooms around a given point within limits,
 * and tells a click from a drag. The tests drive it with zoomBy and simulated mouse events, then
 * read back the rectangle the picture covers. The expected numbers follow from the fixture's
 * sizes.
 */
#include "ui/zoom_view.h"

#include "ui/kit_fixture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace vell {
namespace {

class ZoomViewTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        showWindow();
        view = new ZoomView(st::zoomView, window.get());
        view->setGeometry(0, 0, 464, 364);  // 400 x 300 inside the margins
        view->setImage(QImage(800, 400, QImage::Format_RGB32));
        view->show();
        test::drainEvents();
    }
    ZoomView* view = nullptr;
};

TEST_F(ZoomViewTest, ContainsThePictureAndZoomsAroundThePointerWithinItsLimits) {
    // 800 x 400 must be halved to fit the width of 400, which makes it 200 high. The 100 rows left
    // over are split evenly, so the top is 32 + 50 = 82.
    EXPECT_EQ(view->imageRect(), QRectF(32, 82, 400, 200));
    const QPointF at(132, 132);
    // The pointer's place in units of the picture's width: (132 - 32) / 400 = 0.25 across and (132
    // - 82) / 400 = 0.125 down. It stays the same at any scale if the zoom holds that point still.
    const QPointF before = (at - view->imageRect().topLeft()) / view->imageRect().width();
    view->zoomBy(2, at);
    EXPECT_DOUBLE_EQ(view->scale(), 2);
    const QPointF after = (at - view->imageRect().topLeft()) / view->imageRect().width();
    EXPECT_NEAR(before.x(), after.x(), 1e-9) << "the point under the pointer stays";
    EXPECT_NEAR(before.y(), after.y(), 1e-9);
    view->zoomBy(100, at);
    EXPECT_DOUBLE_EQ(view->scale(), st::zoomView.maxScale);
    view->zoomBy(0.0001, at);
    EXPECT_DOUBLE_EQ(view->scale(), 1);
    EXPECT_EQ(view->imageRect(), QRectF(32, 82, 400, 200)) << "back at the contained size, centred";
}

TEST_F(ZoomViewTest, AClickClicksAndADragPansInstead) {
    QSignalSpy clicks(view, &ZoomView::clicked);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1) << "around the picture too";

    // At its contained size the picture fits and has nowhere to go; zoomed around the view's
    // centre it reaches past all four sides.
    view->zoomBy(3, QPointF(232, 182));
    const QRectF zoomed = view->imageRect();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 180));
    QTest::mouseMove(view, QPoint(240, 190));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(240, 190));
    EXPECT_EQ(clicks.count(), 1) << "a drag is no click";
    EXPECT_EQ(view->imageRect().topLeft(), zoomed.topLeft() + QPointF(40, 10));

    // Panning stops where the picture's edge would come into the view.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 180));
    // Asks for another 260 pixels right and 180 down; each edge may come in as far as the margin
    // and no farther.
    QTest::mouseMove(view, QPoint(460, 360));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(460, 360));
    EXPECT_LE(view->imageRect().left(), st::zoomView.margin + 1e-9);
    EXPECT_LE(view->imageRect().top(), st::zoomView.margin + 1e-9);
}

}  // namespace
}  // namespace vell
