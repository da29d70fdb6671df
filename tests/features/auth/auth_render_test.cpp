// Pictures of every sign-in view at the smallest and the default window on a dark and a light
// palette, written to the test output folder to be looked at.
#include "features/auth/auth_screen.h"
#include "features/auth/sign_in_form.h"
#include "features/auth/sign_in_views.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/static_backdrop.h"
#include "ui/text_style.h"

#include "support/fake_browser.h"

#include "sign_in_support.h"

#include <QApplication>
#include <QEnterEvent>

#include <cmath>

using namespace vell;

namespace {

class AuthRender : public test::SignInFixture {
protected:
    // The sign-in screen on its login view over a still backdrop, both filling a window of `size`.
    AuthScreen* showLoginOverBackdrop(QSize size) {
        registerAppFonts();
        delete column;
        auto* backdrop = new StaticBackdrop(&host);
        auto* auth = new AuthScreen(session, [] {}, std::make_unique<SteamLogin>(server.baseUrl(), browser, Clock::system()),
                                    clock, &host);
        host.resize(size);
        backdrop->setGeometry(QRect(QPoint(0, 0), size));
        auth->setGeometry(QRect(QPoint(0, 0), size));
        backdrop->show();
        auth->show();
        auth->showView(AuthScreen::View::login);
        return auth;
    }
    test::FakeBrowser browser;
};

TEST_F(AuthRender, EveryViewOnTwoPalettes) {
    registerAppFonts();
    server.on("GET", "/auth/steam/pending", test::ScriptedReply::json(200, QJsonObject{{"personaName", "Shadow_Fiend"}}));
    delete column;
    auto* backdrop = new StaticBackdrop(&host);
    auto* auth = new AuthScreen(session, [] {}, std::make_unique<SteamLogin>(server.baseUrl(), browser, Clock::system()), clock,
                                &host);
    backdrop->show();
    auth->show();
    struct View {
        const char* name;
        AuthScreen::View view;
    };
    const View views[] = {{"login", AuthScreen::View::login},
                          {"register", AuthScreen::View::registration},
                          {"forgot", AuthScreen::View::forgot},
                          {"steam-waiting", AuthScreen::View::steamWaiting}};
    const QSize sizes[] = {{940, 596}, {1180, 716}};
    for (const ThemeId theme : {ThemeId::official, ThemeId::greenWhite}) {
        host.setTheme(theme);
        for (const QSize size : sizes) {
            host.resize(size);
            backdrop->setGeometry(0, 0, size.width(), size.height());
            auth->setGeometry(0, 0, size.width(), size.height());
            for (const View& v : views) {
                auth->showView(v.view);
                settle();
                clock.advance(std::chrono::seconds(1));  // the entrances are done
                settle();
                const QImage image = host.grab().toImage();
                ASSERT_FALSE(image.isNull());
                // The panel sits at the start (right) of a wide window and in the middle of a narrow one.
                EXPECT_EQ(auth->isWide(), size.width() >= AuthScreen::wideFrom);
                test::saveRender(image, QStringLiteral("auth-%1-%2-%3").arg(QString::fromLatin1(v.name),
                                                                             theme == ThemeId::official ? "dark" : "light",
                                                                             QString::number(size.width())));
            }
        }
    }
}

// A hovered sign-in button glows past its sides too: the step it sits in leaves room for it.
TEST_F(AuthRender, HoveredButtonGlowsBesideItself) {
    AuthScreen* auth = showLoginOverBackdrop({1180, 716});
    settle();
    clock.advance(std::chrono::seconds(1));
    settle();
    PrimaryButton* button = nullptr;
    for (PrimaryButton* b : auth->findChildren<PrimaryButton*>()) {
        if (b->isVisible() && b->label() == QStringLiteral("ورود")) button = b;
    }
    ASSERT_NE(button, nullptr);
    const QPoint beside = button->mapTo(&host, QPoint(-16, button->height() / 2));
    const QColor rest = host.grab().toImage().pixelColor(beside);
    Animation::setInstantForTests(true);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    settle();
    const QColor hovered = host.grab().toImage().pixelColor(beside);
    Animation::setInstantForTests(false);
    ASSERT_TRUE(button->glowing());
    const int change = std::abs(hovered.red() - rest.red()) + std::abs(hovered.green() - rest.green()) +
                       std::abs(hovered.blue() - rest.blue());
    EXPECT_GT(change, 6) << "the glow is cut at the button's side";
}

// The hovered button's glow fades out whole below it on both tabs of the smallest window: the step
// it stands at the bottom of does not cut it off in a straight line, and nothing after it moves.
TEST_F(AuthRender, HoveredButtonsGlowFadesOutBelowIt) {
    AuthScreen* auth = showLoginOverBackdrop({940, 596});
    for (const int tab : {0, 1}) {
        SignInForm* form = nullptr;
        for (SignInForm* f : auth->findChildren<SignInForm*>()) {
            if (f->isVisible()) form = f;
        }
        ASSERT_NE(form, nullptr);
        form->setTab(tab);
        settle();
        clock.advance(std::chrono::seconds(1));
        settle();
        PrimaryButton* button = form->primaryButton();
        OrDivider* divider = form->findChild<OrDivider*>();
        ASSERT_TRUE(button && button->isVisible() && divider) << tab;
        // Beside the divider's word, from the button's bottom edge to the divider.
        const int x = button->mapTo(&host, QPoint(button->width() / 4, 0)).x();
        const int from = button->mapTo(&host, QPoint(0, button->height())).y();
        const int to = divider->mapTo(&host, QPoint(0, 0)).y();
        const QImage rest = host.grab().toImage();
        ASSERT_GT(to - from, 20) << tab;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
        settle();
        ASSERT_TRUE(button->glowing()) << tab;
        const QImage hovered = host.grab().toImage();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        settle();
        const auto glow = [&](int y) {
            const QColor a = rest.pixelColor(x, y), b = hovered.pixelColor(x, y);
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        EXPECT_GT(glow(from + 2), 12) << "tab " << tab << ": no glow under the button";
        for (int y = from + 2; y + 1 < to; ++y) {
            EXPECT_LE(glow(y) - glow(y + 1), 4) << "tab " << tab << ": the glow is cut " << y - from << " px under the button";
        }
    }
}

}  // namespace
