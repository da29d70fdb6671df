/*
 * Drives an image view against a scripted local server and checks its state, its decoded picture
 * and what it paints. A test scripts a reply, makes a view in the fixture's window, sets the
 * address and waits for the view to leave the loading state before it looks at the result. The
 * fixture finishes animations at once, so a loaded picture is fully faded in when the wait ends.
 * Replies have to be scripted before the address is set, because a visible view asks for its
 * picture without further prompting.
 */
#include "ui/image_view.h"

#include "ui/kit_fixture.h"
#include "ui/pixel_cache.h"
#include "support/run_task.h"
#include "support/scripted_http_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace vell {
namespace {

using namespace std::chrono_literals;
using test::ScriptedReply;

class ImageViewTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        showWindow();
    }
    // The window is the parent, so a view that a test doesn't delete goes when TearDown() resets
    // the window. It is shown here because a hidden view holds its load back.
    ImageView* view(QSize size) {
        auto* v = new ImageView(st::imageView, window.get());
        v->setGeometry(QRect(QPoint(10, 10), size));
        v->show();
        return v;
    }
    QString url(const char* path) { return server.baseUrl() + QLatin1String(path); }
    // True says only that loading has ended, so callers still check whether it ended as loaded or
    // failed.
    bool settled(ImageView* v) {
        return test::waitUntil([v] { return v->state() != ImageView::State::loading; });
    }

    // TearDown() destroys the window and its views before the fixture's members go, so the server
    // outlives the views that load from it.
    test::ScriptedHttpServer server;
};

// The state is read straight after setUrl(), with no wait, so the refusal has to happen inside
// that call.
TEST_F(ImageViewTest, AddressesThatCannotLoadFailAtOnceWithoutARequest) {
    for (const QString& address : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("not a url"),
                                   QStringLiteral("ftp://127.0.0.1/a.png")}) {
        SCOPED_TRACE(address.toStdString());
        ImageView* v = view({40, 40});
        v->setUrl(address);
        EXPECT_EQ(v->state(), ImageView::State::failed);
        EXPECT_TRUE(v->image().isNull());
        delete v;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ImageViewTest, LoadsForItsOwnSizeAndFadesIn) {
    server.on("GET", "/wide.png", ScriptedReply::text(200, test::pngOf({400, 200}, Qt::red), "image/png"));
    ImageView* v = view({50, 50});
    v->setUrl(url("/wide.png"));
    EXPECT_EQ(v->state(), ImageView::State::loading);
    ASSERT_TRUE(settled(v));
    EXPECT_EQ(v->state(), ImageView::State::loaded);
    // Cover: the shorter side meets the view's (device pixels), the rest is cut when painted.
    const double dpr = v->devicePixelRatioF();
    // The size rounds up: at a device pixel ratio of 1.25, 50 * 1.25 = 62.5 gives 63, and the 400
    // by 200 picture is then decoded at 126 by 63.
    EXPECT_EQ(v->decodeSize(), QSize(int(std::ceil(50 * dpr)), int(std::ceil(50 * dpr))));
    EXPECT_EQ(v->image().height(), int(std::ceil(50 * dpr)));
    EXPECT_EQ(v->image().width(), 2 * v->image().height());
    EXPECT_DOUBLE_EQ(v->shown(), 1.0);
    const QImage shot = v->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(), QColor(Qt::red).rgb());

    // A fixed decode width wins over the size; the height follows the picture.
    ImageView* fixed = view({50, 50});
    fixed->setFit(NetworkImages::Fit::within);
    // The width is taken as it stands, without the pixel ratio: 64 wide gives 64 * 200 / 400 = 32
    // high. Fit and width are set before the address so that its load begins with them.
    fixed->setDecodeWidth(64);
    fixed->setUrl(url("/wide.png"));
    ASSERT_TRUE(settled(fixed));
    EXPECT_EQ(fixed->image().size(), QSize(64, 32));
}

// At rest a view repaints from a kept picture: its loaded picture, and a fallback that names what
// it paints, which a new name paints again; a fallback without a name paints on every repaint.
TEST_F(ImageViewTest, AtRestItRepaintsFromAKeptPicture) {
    ImageView* v = view({40, 40});
    int fallbackPaints = 0;
    QColor tile = Qt::blue;
    // The colour is captured by reference, so a later change to it alters what is painted without
    // the view being told.
    v->setFallback([&](QPainter& p, const QRectF& r) {
        ++fallbackPaints;
        p.fillRect(r, tile);
    });
    // An empty address fails at once, which leaves the fallback as the thing to paint.
    v->setUrl(QString());
    const auto middle = [](const QImage& shot) { return shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(); };
    const QImage direct = v->grab().toImage();
    // The event loop doesn't run between showing the view and this second grab, so the count of 2
    // comes from the two grabs alone.
    v->grab();
    EXPECT_EQ(fallbackPaints, 2) << "without a name it paints each time";

    v->setFallbackKey("blue");
    const QImage kept = v->grab().toImage();
    // Read after the first grab under the new name, so the paint that fills the kept picture is
    // already counted.
    const int paints = fallbackPaints;
    EXPECT_EQ(v->grab().toImage(), kept);
    EXPECT_EQ(fallbackPaints, paints) << "a repaint at rest is a copy";
    EXPECT_EQ(middle(kept), middle(direct));
    EXPECT_EQ(middle(kept), QColor(Qt::blue).rgb());

    tile = Qt::green;
    // Without the new name the kept blue picture would still match and the green would not show.
    v->setFallbackKey("green");
    EXPECT_EQ(middle(v->grab().toImage()), QColor(Qt::green).rgb());
    EXPECT_EQ(fallbackPaints, paints + 1);

    server.on("GET", "/red.png", ScriptedReply::text(200, test::pngOf({40, 40}, Qt::red), "image/png"));
    v->setUrl(url("/red.png"));
    ASSERT_TRUE(settled(v));
    ASSERT_DOUBLE_EQ(v->shown(), 1.0);
    // The counter runs on across paints made earlier, so only the difference from here means
    // something. It is read once the fade is over, as the view keeps a picture only at rest.
    const int before = pixelCachePaints();
    const QImage picture = v->grab().toImage();
    EXPECT_EQ(v->grab().toImage(), picture);
    EXPECT_EQ(pixelCachePaints() - before, 1) << "one picture, then copies";
    EXPECT_EQ(middle(picture), QColor(Qt::red).rgb());
}

TEST_F(ImageViewTest, ErrorsAndUndecodableBodiesFail) {
    server.on("GET", "/missing.png", ScriptedReply::text(404, "no"));
    // This reply succeeds as HTTP and claims to be a PNG, so the failure has to come from decoding
    // the body.
    server.on("GET", "/text.png", ScriptedReply::text(200, "not a picture", "image/png"));
    for (const char* path : {"/missing.png", "/text.png"}) {
        SCOPED_TRACE(path);
        ImageView* v = view({40, 40});
        v->setUrl(url(path));
        ASSERT_TRUE(settled(v));
        EXPECT_EQ(v->state(), ImageView::State::failed);
        EXPECT_TRUE(v->image().isNull());
    }
}

TEST_F(ImageViewTest, WaitsUntilShownAndDropsAnOvertakenLoad) {
    server.on("GET", "/slow.png", ScriptedReply::text(200, test::pngOf({20, 20}, Qt::blue), "image/png").after(300ms));
    server.on("GET", "/fast.png", ScriptedReply::text(200, test::pngOf({30, 30}, Qt::green), "image/png"));
    // Made by hand, since view() would show it and start the load.
    auto* hidden = new ImageView(st::imageView, window.get());
    hidden->setGeometry(0, 0, 40, 40);
    hidden->setUrl(url("/fast.png"));
    // Gives a load that wrongly started the chance to reach the server before the requests are
    // counted.
    test::drainEvents();
    EXPECT_EQ(server.countOf("GET", "/fast.png"), 0);
    hidden->show();
    ASSERT_TRUE(settled(hidden));
    EXPECT_EQ(hidden->state(), ImageView::State::loaded);

    // The slow picture asked for first arrives last and is dropped; a view removed while it
    // loads is left alone. A view of another size makes its own request of the same reply, so
    // its arrival shows that the slow replies have come.
    ImageView* v = view({40, 40});
    v->setUrl(url("/slow.png"));
    v->setUrl(url("/fast.png"));
    ImageView* gone = view({40, 40});
    gone->setUrl(url("/slow.png"));
    ImageView* witness = view({44, 44});
    witness->setUrl(url("/slow.png"));
    delete gone;
    ASSERT_TRUE(settled(witness));
    ASSERT_EQ(witness->state(), ImageView::State::loaded);
    test::drainEvents();
    EXPECT_EQ(v->state(), ImageView::State::loaded);
    EXPECT_EQ(v->image().pixelColor(0, 0).rgb(), QColor(Qt::green).rgb());
}

}  // namespace
}  // namespace vell
