// The sign-in screen: layouts, the Steam flow over a browser that plays the user, and the hand-over.
#include "features/auth/auth_screen.h"
#include "features/auth/login_form.h"
#include "features/auth/sign_in_views.h"
#include "features/auth/steam_pending_form.h"

#include "ui/glass.h"
#include "ui/static_backdrop.h"
#include "ui/switcher.h"

#include "support/fake_browser.h"

#include "sign_in_support.h"
#include <QScrollBar>
#include <QScrollArea>
#include "features/focus_rings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using namespace vell;
using test::ScriptedReply;

namespace {

class AuthScreenTest : public test::SignInFixture {
protected:
    AuthScreenTest() {
        server.on("GET", "/profile/me", ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "gamer"}}));
    }
    // The screen with a Steam sign-in whose browser answers the loopback page with `callback`.
    AuthScreen* screen(QString callback = {}) {
        browser.onOpen = [this, callback](const QUrl& url) {
            if (callback.isEmpty()) return;
            const QString port = QUrlQuery(url).queryItemValue(QStringLiteral("desktopPort"));
            const QUrl back(QStringLiteral("http://127.0.0.1:%1/steam?%2").arg(port, callback));
            QMetaObject::invokeMethod(&http, [this, back] { http.get(QNetworkRequest(back)); }, Qt::QueuedConnection);
        };
        auto steam = std::make_unique<SteamLogin>(server.baseUrl(), browser, Clock::system());
        auto* made = new AuthScreen(session, [this] { ++signedIn; }, std::move(steam), clock);
        host.resize(1180, 760);
        return place(made);
    }
    void steamAndWait(AuthScreen* auth) {
        spawn(auth->startSteam());
        ASSERT_TRUE(test::waitUntil([&] { return auth->view() != AuthScreen::View::steamWaiting; }));
        settle();
    }

    test::FakeBrowser browser;
    QNetworkAccessManager http;
    int signedIn = 0;
};

TEST_F(AuthScreenTest, HeroPanelFromAThousandPixels) {
    AuthScreen* auth = screen();
    column->removeWidget(auth);  // sized by the test, not by the host
    auth->resize(999, 700);
    settle();
    EXPECT_FALSE(auth->isWide());
    auth->resize(1000, 700);
    settle();
    ASSERT_TRUE(auth->isWide());
    HeroPanel* hero = auth->hero();
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back(hero->index());
        clock.advance(std::chrono::seconds(4));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0}));
    hero->setIndex(2);
    EXPECT_EQ(hero->index(), 2);

    // Hidden in the tray the cards stand still and keep no timer; shown, they rotate again.
    const std::size_t timers = clock.pendingTimers();
    host.hide();
    EXPECT_EQ(clock.pendingTimers(), timers - 1);
    clock.advance(std::chrono::seconds(40));
    EXPECT_EQ(hero->index(), 2);
    host.show();
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(hero->index(), 3);
}

TEST_F(AuthScreenTest, SteamFailuresReturnWhereTheyCameFrom) {
    struct Case {
        AuthScreen::View from;
        QString callback;
        QString expected;
    };
    const Case cases[] = {
        {AuthScreen::View::registration, QStringLiteral("status=error&reason=conflict"), QStringLiteral("این استیم به حساب دیگری وصل است.")},
        {AuthScreen::View::login, QStringLiteral("status=error&reason=Timeout"), QStringLiteral("ورود با استیم کامل نشد؛ دوباره تلاش کن.")},
    };
    for (const Case& c : cases) {
        AuthScreen* auth = screen(c.callback);
        auth->showView(c.from);
        steamAndWait(auth);
        EXPECT_EQ(auth->view(), c.from);
        EXPECT_EQ(auth->error(), c.expected);
        delete auth;
    }
    browser.succeed = false;
    AuthScreen* auth = screen();
    steamAndWait(auth);
    EXPECT_EQ(auth->error(), QStringLiteral("مرورگر باز نشد؛ دوباره تلاش کن."));
}

TEST_F(AuthScreenTest, CancelReturnsToTheRegistration) {
    AuthScreen* auth = screen();
    auth->showView(AuthScreen::View::registration);
    spawn(auth->startSteam());
    settle();
    EXPECT_EQ(auth->view(), AuthScreen::View::steamWaiting);
    auth->cancelSteam();
    EXPECT_EQ(auth->view(), AuthScreen::View::registration);
    EXPECT_EQ(auth->error(), std::nullopt);
}

// The form is built again on the way back; what was typed comes back with it (passwords
// excepted, left empty here).
TEST_F(AuthScreenTest, TypedTextSurvivesTheSteamRoundTrip) {
    struct Case {
        AuthScreen::View from;
        int tab;
        bool cancel;  // else Steam fails
        QStringList texts;  // the shown fields in order
    };
    const Case cases[] = {
        {AuthScreen::View::login, 0, false, {QStringLiteral("arash@vell.local"), QString()}},
        {AuthScreen::View::login, 1, true, {QStringLiteral("09123456789")}},
        {AuthScreen::View::registration, 0, true,
         {QStringLiteral("arash_gamer"), QStringLiteral("09123456789"), QStringLiteral("FRIEND1")}},
        {AuthScreen::View::registration, 1, false,
         {QStringLiteral("arash@vell.local"), QStringLiteral("arash_gamer"), QString(), QStringLiteral("FRIEND1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << " tab " << c.tab);
        AuthScreen* auth = screen(c.cancel ? QString() : QStringLiteral("status=error&reason=conflict"));
        auth->showView(c.from);
        settle();
        auto* form = qobject_cast<SignInForm*>(auth->currentView());
        ASSERT_NE(form, nullptr);
        form->setTab(c.tab);
        settle();
        const QList<AppField*> typed = fields(form);
        ASSERT_EQ(typed.size(), c.texts.size());
        for (int i = 0; i < typed.size(); ++i) typed[i]->setText(c.texts[i]);
        if (c.cancel) {
            spawn(auth->startSteam());
            settle();
            ASSERT_EQ(auth->view(), AuthScreen::View::steamWaiting);
            auth->cancelSteam();
            settle();
        } else {
            steamAndWait(auth);
        }
        ASSERT_EQ(auth->view(), c.from);
        auto* again = qobject_cast<SignInForm*>(auth->currentView());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->tab(), c.tab);
        QStringList shown;
        for (AppField* field : fields(again)) shown.push_back(field->text());
        EXPECT_EQ(shown, c.texts);
        delete auth;
    }
}

TEST_F(AuthScreenTest, PendingAccountLinkedAtTheNextSignIn) {
    // The lookup fails: the pending form opens all the same.
    server.on("GET", "/auth/steam/pending", ScriptedReply::json(500, QJsonObject{{"message", "x"}}));
    server.on("POST", "/auth/login", tokens(QStringLiteral("fresh-access")));
    server.on("POST", "/me/steam/link-pending", ScriptedReply::json(500, QJsonObject{{"message", "x"}}));
    AuthScreen* auth = screen(QStringLiteral("status=pending&code=pending-code"));
    steamAndWait(auth);
    ASSERT_EQ(auth->view(), AuthScreen::View::steamPending);
    auto* pending = qobject_cast<SteamPendingForm*>(auth->currentView());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->shownName(), QStringLiteral("گیمر استیم"));

    // "I have an account": the login form with the hint; the link survives a visit to registration.
    pending->findChildren<GhostButton*>().at(0)->click();
    settle();
    EXPECT_EQ(auth->linkCode(), QStringLiteral("pending-code"));
    auth->showView(AuthScreen::View::registration);
    auth->showView(AuthScreen::View::login);
    auto* login = qobject_cast<LoginForm*>(auth->currentView());
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(login->findChildren<InfoBanner*>().size(), 1);

    auto shown = fields(login);
    shown[0]->setText(QStringLiteral("arash@vell.local"));
    shown[1]->setText(QStringLiteral("secret"));
    login->primaryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return signedIn == 1; }));
    // The link went out with the new token before the hand-over, and its failure did not stop it.
    const auto links = server.requestsTo("POST", "/me/steam/link-pending");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].header("authorization"), QByteArray("Bearer fresh-access"));
    EXPECT_EQ(links[0].json()["code"].toString(), QStringLiteral("pending-code"));
    EXPECT_TRUE(session.isSignedIn());
}

TEST_F(AuthScreenTest, StoredTokensSignInEvenWhenTheProfileFails) {
    server.on("GET", "/profile/me", ScriptedReply::text(502, "<html>bad gateway</html>", "text/html"));
    AuthScreen* auth = screen();
    test::runTask(auth->onTokens({QStringLiteral("a"), QStringLiteral("r")}));
    EXPECT_EQ(signedIn, 1);
    EXPECT_TRUE(session.isSignedIn());
}

// The hand-over replaces the screen: the app deletes it on the next turn of the loop, while the
// press that signed in is still unwinding, and a hand-over may also delete it at once. Every way
// in ends signed in with the screen gone, whether the password, the mobile code or a new account
// signed in, and whether the failure-kept state of an earlier refused press was armed.
TEST_F(AuthScreenTest, ScreenDeletedByTheHandOverForEveryWayIn) {
    server.on("POST", "/auth/login", [](const test::RecordedRequest& request) {
        return request.json()["password"].toString() == QStringLiteral("right pass")
                   ? tokens()
                   : refusal(401, QStringLiteral("ایمیل یا رمز عبور درست نیست"));
    });
    server.on("POST", "/auth/otp/request", ScriptedReply::json(200, QJsonObject{{"ok", true}}));
    server.on("POST", "/auth/otp/verify", tokens());
    server.on("POST", "/auth/register", tokens());
    server.on("POST", "/auth/register/email", tokens());

    enum class Way { password, refusedThenPassword, mobileCode, registerByMobile, registerByEmail };
    const auto sendCodeTo = [](SignInForm* form, int numberField) {
        fields(form).at(numberField)->setText(QStringLiteral("09121234567"));
        form->primaryButton()->click();
        ASSERT_TRUE(test::waitUntil([&] { return form->otpSent(); }));
        settle();
        form->codeField()->input()->setText(QStringLiteral("13579"));  // the fifth digit submits
    };
    for (const bool deleteAtOnce : {false, true}) {
        for (const Way way : {Way::password, Way::refusedThenPassword, Way::mobileCode, Way::registerByMobile,
                              Way::registerByEmail}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << (deleteAtOnce ? ", deleted at once" : ", deleted later"));
            test::runTask(session.signOut());
            ASSERT_FALSE(session.isSignedIn());
            QPointer<AuthScreen> auth;
            int handOvers = 0;
            auth = new AuthScreen(session, [&] {
                ++handOvers;
                if (deleteAtOnce) delete auth.data();
                else auth->deleteLater();
            }, std::make_unique<SteamLogin>(server.baseUrl(), browser, Clock::system()), clock);
            place(auth.data());
            SignInForm* form = qobject_cast<SignInForm*>(auth->currentView());
            ASSERT_TRUE(form);
            switch (way) {
                case Way::password:
                case Way::refusedThenPassword: {
                    auto shown = fields(form);
                    shown[0]->setText(QStringLiteral("arash@vell.local"));
                    if (way == Way::refusedThenPassword) {
                        shown[1]->setText(QStringLiteral("wrong"));
                        submit(form);
                        ASSERT_TRUE(form->state().error().has_value());
                        ASSERT_EQ(shown[1]->text(), QString());
                    }
                    shown[1]->setText(QStringLiteral("right pass"));
                    form->primaryButton()->click();
                    break;
                }
                case Way::mobileCode:
                    form->setTab(1);
                    settle();
                    sendCodeTo(form, 0);
                    break;
                case Way::registerByMobile:
                    auth->showView(AuthScreen::View::registration);
                    settle();
                    form = qobject_cast<SignInForm*>(auth->currentView());
                    ASSERT_TRUE(form);
                    fields(form).at(0)->setText(QStringLiteral("new_gamer"));
                    sendCodeTo(form, 1);
                    break;
                case Way::registerByEmail: {
                    auth->showView(AuthScreen::View::registration);
                    settle();
                    form = qobject_cast<SignInForm*>(auth->currentView());
                    ASSERT_TRUE(form);
                    form->setTab(1);
                    settle();
                    auto shown = fields(form);
                    shown[0]->setText(QStringLiteral("new@vell.local"));
                    shown[1]->setText(QStringLiteral("new_gamer"));
                    shown[2]->setText(QStringLiteral("long enough"));
                    form->primaryButton()->click();
                    break;
                }
            }
            ASSERT_TRUE(test::waitUntil([&] { return auth.isNull(); }));
            settle();
            EXPECT_EQ(handOvers, 1);
            EXPECT_TRUE(session.isSignedIn());
        }
    }
}

// Whether every ancestor up to `top` holds all of `widget` (none clips it).
bool shownWhole(const QWidget* widget, const QWidget* top) {
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent || !parent->rect().contains(QRect(w->mapTo(parent, QPoint(0, 0)), w->size()))) return false;
    }
    return true;
}

// Every switcher under `root` has come to rest at the height it asks for.
bool switchersAtRest(const QWidget* root) {
    for (const Switcher* switcher : root->findChildren<Switcher*>()) {
        if (switcher->isSwitching() || switcher->height() != switcher->heightForWidth(switcher->width())) return false;
    }
    return true;
}

// The mobile steps sit in a switcher inside the form's step switcher: an error line that grows
// the inner one must grow the outer one too, or the button under it is cut off. Run with the
// animations, as the heights glide there frame by frame. The card grows with its content, so
// the scroll bar never shows meanwhile (it would narrow the form and wrap its text again).
TEST_F(AuthScreenTest, ErrorLineOnTheMobileTabKeepsTheButtonInView) {
    Animation::setInstantForTests(false);
    AuthScreen* auth = screen();
    auto* login = qobject_cast<LoginForm*>(auth->currentView());
    ASSERT_TRUE(login);
    struct ShowCount : QObject {
        int shows = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            shows += event->type() == QEvent::Show;
            return false;
        }
    } bar;
    auth->findChild<QScrollArea*>()->verticalScrollBar()->installEventFilter(&bar);
    login->setTab(1);
    ASSERT_TRUE(test::waitUntil([&] { return switchersAtRest(auth) && shownWhole(login->primaryButton(), auth); }));
    login->primaryButton()->click();  // no number typed
    ASSERT_TRUE(test::waitUntil([&] { return login->state().error().has_value(); }));
    const auto bannerShown = [&] {
        const auto banners = login->primaryButton()->parentWidget()->findChildren<ErrorBanner*>();
        return !banners.empty() && banners.front()->height() > 0;
    };
    EXPECT_TRUE(test::waitUntil(
        [&] { return bannerShown() && switchersAtRest(auth) && shownWhole(login->primaryButton(), auth); }));
    EXPECT_EQ(bar.shows, 0);
}

// Tab reaches every control of the login and registration views, the Steam button and the
// line link included, and no scroll area that would show no ring; the primary button's ring
// stands out on its gradient.
TEST_F(AuthScreenTest, KeyboardStopsAreTheControlsAndThePrimaryRingIsClear) {
    AuthScreen* auth = screen();
    // Over the window's backdrop, as the program shows it: the rings are judged against it.
    auto* backdrop = new StaticBackdrop(&host);
    backdrop->setGeometry(host.rect());
    backdrop->lower();
    backdrop->show();
    for (const AuthScreen::View view : {AuthScreen::View::login, AuthScreen::View::registration}) {
        auth->showView(view);
        clock.advance(std::chrono::seconds(3));  // every row has entered
        settle();
        SCOPED_TRACE(view == AuthScreen::View::login ? "login" : "registration");
        const auto stops = test::focusStops(&host);
        bool steam = false;
        bool lineLink = false;
        for (QWidget* stop : stops) {
            EXPECT_FALSE(stop->inherits("QAbstractScrollArea")) << stop->metaObject()->className();
            steam = steam || stop->inherits("vell::SteamButton");
            if (auto* link = qobject_cast<LinkText*>(stop)) {
                lineLink = lineLink || link->text() == QStringLiteral("ثبت‌نام کن") || link->text() == QStringLiteral("وارد شو");
            }
        }
        EXPECT_TRUE(steam);
        EXPECT_TRUE(lineLink);
        auto* form = qobject_cast<SignInForm*>(auth->currentView());
        ASSERT_TRUE(form && form->primaryButton());
        EXPECT_NE(std::find(stops.begin(), stops.end(), form->primaryButton()), stops.end());
        // Every stop shows a ring that stands out from the control unfocused.
        for (QWidget* stop : stops) {
            // A stop the scroll area shows only in part cannot be judged whole.
            if (stop->visibleRegion().boundingRect() != stop->rect()) continue;
            const int ring = test::ringPixels(stop, [&] { clock.advance(std::chrono::seconds(1)); });
            EXPECT_GE(ring, test::outline(stop) / 2) << stop->metaObject()->className() << " in " << stop->parentWidget()->metaObject()->className();
        }
    }
}

// The form's scroll range follows its content after the window shrinks to its smallest size:
// scrolled to the end, the line link at the bottom of the view is inside the window.
TEST_F(AuthScreenTest, AtTheSmallestWindowTheLastLinkCanBeScrolledTo) {
    AuthScreen* auth = screen();
    for (const AuthScreen::View view : {AuthScreen::View::login, AuthScreen::View::registration}) {
        auth->showView(view);
        host.resize(1180, 760);
        clock.advance(std::chrono::seconds(3));
        settle();
        const QString name = view == AuthScreen::View::login ? QStringLiteral("login") : QStringLiteral("registration");
        SCOPED_TRACE(name.toStdString());
        auto* scroll = auth->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // The card clips its content to the rounded corners only while that content scrolls.
        auto* card = qobject_cast<GlassPanel*>(scroll->parentWidget());
        ASSERT_TRUE(card);
        const OutsetEffect* cardEffect = card->outerShadow()->effect();
        const auto clipsWhileItScrolls = [&] {
            EXPECT_EQ(cardEffect->clipRadius() > 0, scroll->verticalScrollBar()->maximum() > 0)
                << "range " << scroll->verticalScrollBar()->maximum() << ", clip " << cardEffect->clipRadius();
        };
        clipsWhileItScrolls();
        host.resize(940, 600);  // 940 x 640 less the title bar
        settle();
        EXPECT_EQ(host.height(), 600) << "the view holds the window taller than its smallest size";
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        clipsWhileItScrolls();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        const auto links = auth->currentView()->findChildren<LinkText*>();
        ASSERT_FALSE(links.isEmpty());
        LinkText* last = links.front();
        for (LinkText* link : links) {
            if (link->mapTo(auth, QPoint(0, 0)).y() > last->mapTo(auth, QPoint(0, 0)).y()) last = link;
        }
        const QRect inWindow(last->mapTo(&host, QPoint(0, 0)), last->size());
        const QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(host.rect().contains(inWindow)) << inWindow.y() << " of " << host.height();
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport))
            << inViewport.y() << "+" << inViewport.height() << " in " << scroll->viewport()->height();
        test::saveRender(test::grabWindow(&host), QStringLiteral("auth-smallest-") + name);
    }
}

TEST_F(AuthScreenTest, AnotherViewStartsAtItsTop) {
    AuthScreen* auth = screen();
    host.resize(940, 600);
    clock.advance(std::chrono::seconds(3));
    settle();
    auto* scroll = auth->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    settle();
    auth->showView(AuthScreen::View::registration);
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(bar->value(), 0);
    const QWidget* view = auth->currentView();
    EXPECT_GE(view->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0) << "the new view's top is in view";
}

}  // namespace

