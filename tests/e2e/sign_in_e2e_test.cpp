// The sign-in screen driven as a user drives it, against the development service: typing into the
// fields, pressing the buttons and typing the code the service sent.
#include "features/auth/auth_screen.h"
#include "features/auth/login_form.h"
#include "features/auth/register_form.h"
#include "features/auth/sign_in_views.h"

#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/fields.h"

#include "core/api.h"
#include "core/session.h"

#include "devservice_ports.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

namespace vell {
namespace {

using test::waitUntil;

// Compared with the error row as a whole, so a change of the form's wording has to be made here
// too.
const QString wrongCodeText = QStringLiteral("کد درست نیست یا منقضی شده است");

// The last code the service printed for `phone`, if any.
std::optional<QString> printedCode(const QString& phone) {
    // The log is looked for in the folder of the ready file that `VELL_E2E_READY` names.
    QFile log(QFileInfo(QStringLiteral(VELL_E2E_READY)).dir().filePath(QStringLiteral("devservice.log")));
    if (!log.open(QIODevice::ReadOnly)) return std::nullopt;
    const QRegularExpression line(QStringLiteral("code for %1: (\\d{5})").arg(phone));
    std::optional<QString> last;
    // Later matches overwrite earlier ones, since a number can ask more than once: the
    // registration test requests a code twice for the same phone.
    for (auto it = line.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();) last = it.next().captured(1);
    return last;
}

// A five-digit code that is neither the fixed test code nor the one printed for `phone`.
QString wrongCodeFor(const QString& phone) {
    // If the live code is 13579 the answer is 97531; for another code, or none printed, it is
    // 13579.
    const QString live = printedCode(phone).value_or(QString());
    return live == QStringLiteral("13579") ? QStringLiteral("97531") : QStringLiteral("13579");
}

// Puts the sign-in screen in a shown window over a real client and session. Tests act through the
// widgets and then wait on the form's state, its error line or `signedIn`, which counts the
// screen's callbacks.
class SignInEndToEnd : public ::testing::Test {
protected:
    SignInEndToEnd() {
        // Instant animation and layout direction are set through static calls and outlast the
        // fixture, so the destructor puts both back for the tests that follow.
        Animation::setInstantForTests(true);
        QApplication::setLayoutDirection(Qt::RightToLeft);
        host.resize(1180, 800);
        column = new QVBoxLayout(&host);
        host.show();
    }
    ~SignInEndToEnd() override {
        Animation::setInstantForTests(false);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so `auth` is not used while it
        // is still null.
        ASSERT_TRUE(ports.has_value()) << "no development service: run this test through ctest, which starts it";
        auth = new AuthScreen(session, [this] { ++signedIn; });
        column->addWidget(auth);
        settle();
    }

    static void settle() {
        // Handling one event can post others, so a single pass may leave the layout or a view
        // change half done.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    template <typename Form>
    Form* form() const {
        // Null when the screen shows another kind of view, which is why callers assert on the
        // result.
        return qobject_cast<Form*>(auth->currentView());
    }
    // The fields of the step shown now, in order.
    static QList<AppField*> fields(QWidget* form) {
        QList<AppField*> shown;
        for (AppField* field : form->findChildren<AppField*>()) {
            // Asks about visibility relative to the form, so fields of its hidden steps are left
            // out whatever the state of the window around it.
            if (field->isVisibleTo(form)) shown.push_back(field);
        }
        return shown;
    }
    static void type(AppField* field, const QString& text) {
        // Key clicks add to what the field holds; clear it first to replace the text.
        QTest::keyClicks(field->input(), text);
        settle();
    }
    static void press(SignInForm* form) {
        ASSERT_NE(form->primaryButton(), nullptr);
        QTest::mouseClick(form->primaryButton(), Qt::LeftButton);
    }
    static void typeCode(SignInForm* form, const QString& code) {
        ASSERT_NE(form->codeField(), nullptr);
        // No button is pressed after this: the tests rely on the last digit submitting the code.
        QTest::keyClicks(form->codeField()->input(), code);
    }
    // The line the step's error row shows now.
    static std::optional<QString> errorLine(QWidget* form) {
        for (ErrorBanner* banner : form->findChildren<ErrorBanner*>()) {
            // A banner may be visible without a message, so both are required. With no line the
            // result is empty and equals no expected text, which lets callers poll it.
            if (banner->isVisibleTo(form) && banner->message()) return banner->message();
        }
        return std::nullopt;
    }
    bool signedInAs(const QString& username) const {
        // Exactly one callback is required, so a sign-in reported twice fails as well.
        return signedIn == 1 && session.isSignedIn() && session.profile() && session.profile()->username == username;
    }

    // Fresh for every run, so the test can run again against the same service.
    static QString freshDigits() { return QString::number(QDateTime::currentMSecsSinceEpoch() % 10000000).rightJustified(7, u'0'); }

    // Members are initialised in this order: `api` reads `ports`, and `session` takes
    // `preferences` and `api`. Keep the order when adding members.
    std::optional<test::Ports> ports = test::devservicePorts();
    test::MemoryPreferenceStore preferences;
    // Port 0 only lets the fixture be built without a service; `SetUp` fails before a request is
    // made.
    ApiClient api{QStringLiteral("http://127.0.0.1:%1").arg(ports ? ports->rest : 0), Clock::system()};
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>()};
    // Declared after `session` so that it is destroyed first, together with the screen its layout
    // took in, which refers to the session.
    test::ThemedHost host;
    QVBoxLayout* column = nullptr;
    AuthScreen* auth = nullptr;
    int signedIn = 0;
};

// Details, the code the service sent, then the service's refusal or the new account.
TEST_F(SignInEndToEnd, NewUserRegistersByMobileAndATakenNameIsRefused) {
    // Seven digits padded with zeros: a clock of 1700000001234 ms leaves 1234, so the digits are
    // 0001234 and the phone 09350001234.
    const QString digits = freshDigits();
    const QString phone = QStringLiteral("0935") + digits;
    const QString username = QStringLiteral("e2e_") + digits;
    auth->showView(AuthScreen::View::registration);
    settle();
    RegisterForm* registration = form<RegisterForm>();
    ASSERT_NE(registration, nullptr);

    auto shown = fields(registration);
    ASSERT_EQ(shown.size(), 3);
    type(shown[0], QStringLiteral("arash"));  // a seeded user's name
    type(shown[1], phone);
    press(registration);
    ASSERT_TRUE(waitUntil([&] { return registration->otpSent() && registration->codeField(); }));
    settle();
    typeCode(registration, QStringLiteral("24680"));
    // The taken name did not stop the code step; the refusal comes only once the code is submitted
    // with the details.
    ASSERT_TRUE(waitUntil([&] { return errorLine(registration) == QStringLiteral("این نام کاربری قبلاً گرفته شده است"); }));
    EXPECT_FALSE(session.isSignedIn());
    EXPECT_EQ(signedIn, 0);

    // Back to the details, a free name, and the same number's code again.
    LinkText* back = nullptr;
    for (LinkText* link : registration->findChildren<LinkText*>()) {
        // Chosen by visibility and text, as the form can hold other links.
        if (link->isVisibleTo(registration) && link->text() == QStringLiteral("برگشت و ویرایش اطلاعات")) back = link;
    }
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !registration->otpSent() && fields(registration).size() == 3; }));
    // The fields are collected again because the step was left and entered anew. Only the name is
    // retyped, so the form must have kept the phone.
    shown = fields(registration);
    shown[0]->input()->clear();
    type(shown[0], username);
    press(registration);
    ASSERT_TRUE(waitUntil([&] { return registration->otpSent() && registration->codeField(); }));
    settle();
    // Prefers the code printed last for this number and falls back on the fixed one.
    typeCode(registration, printedCode(phone).value_or(QStringLiteral("24680")));
    ASSERT_TRUE(waitUntil([&] { return signedIn > 0; }));
    EXPECT_TRUE(signedInAs(username));
}

TEST_F(SignInEndToEnd, ReturningUserSignsInByCodeAfterAWrongOne) {
    const QString phone = QStringLiteral("09120000003");
    LoginForm* login = form<LoginForm>();
    ASSERT_NE(login, nullptr);
    // Tab 1 is sign-in by mobile, with a single field for the number.
    login->setTab(1);
    settle();
    auto shown = fields(login);
    ASSERT_EQ(shown.size(), 1);
    type(shown[0], phone);
    press(login);
    ASSERT_TRUE(waitUntil([&] { return login->otpSent() && login->codeField(); }));
    settle();

    typeCode(login, wrongCodeFor(phone));
    ASSERT_TRUE(waitUntil([&] { return errorLine(login) == wrongCodeText; }));
    EXPECT_FALSE(session.isSignedIn());
    // The second code is typed into the same field, so leftover digits would spoil it.
    EXPECT_EQ(login->codeField()->code(), QString());  // emptied for the next try

    typeCode(login, QStringLiteral("24680"));
    ASSERT_TRUE(waitUntil([&] { return signedIn > 0; }));
    // The number belongs to this seeded user, so the profile must carry that name.
    EXPECT_TRUE(signedInAs(QStringLiteral("kaveh")));
}

TEST_F(SignInEndToEnd, ReturningUserSignsInByEmail) {
    LoginForm* login = form<LoginForm>();
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(login->tab(), 0);
    auto shown = fields(login);
    ASSERT_EQ(shown.size(), 2);
    type(shown[0], QStringLiteral("sara@vell.local"));
    type(shown[1], QStringLiteral("not-the-password"));
    press(login);
    ASSERT_TRUE(waitUntil([&] { return errorLine(login) == QStringLiteral("ایمیل یا رمز عبور درست نیست"); }));
    EXPECT_FALSE(session.isSignedIn());

    // Nothing is cleared here, so the refusal must have left the password field ready to be
    // replaced, or the two passwords would run together.
    type(shown[1], QStringLiteral("e2e-password"));
    press(login);
    ASSERT_TRUE(waitUntil([&] { return signedIn > 0; }));
    EXPECT_TRUE(signedInAs(QStringLiteral("sara")));
}

}  // namespace
}  // namespace vell
