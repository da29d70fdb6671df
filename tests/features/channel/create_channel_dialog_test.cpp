/*
 * Opens the name dialog in a real window and checks the answer its task gives for each way of
 * closing it, the length limit with its counter, and how it renders. Tests call open(), which
 * starts the task and finds the dialog among the overlay entries, then type, click or dismiss and
 * read `answer`. Where one test opens several dialogs in turn, it sends the deferred deletes after
 * each, so that a closed dialog is destroyed before the next one opens.
 */
#include "features/channel/create_channel_dialog.h"

#include "ui/animation.h"
#include "ui/fields.h"
#include "ui/overlay_host.h"
#include "ui/text_style.h"

#include "support/renders.h"
#include "support/themed_host.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace vell {
namespace {

// Types `text` key by key, as a keyboard layout with these letters would (QTest::keyClicks takes
// ASCII only).
void type(QWidget* widget, const QString& text) {
    // The key code is unknown, so the input has to take the letter from the event's text.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class CreateChannelDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerAppFonts());
        QApplication::setLayoutDirection(Qt::RightToLeft);
        Animation::setInstantForTests(true);
        host = std::make_unique<test::ThemedHost>();
        host->setLayoutDirection(Qt::RightToLeft);
        host->resize(900, 600);
        // Has to come before any open(), which looks the dialogs up through OverlayHost::of().
        OverlayHost::install(host.get());
        host->show();
        // Without an active window there is no focus widget, and the tests compare
        // QApplication::focusWidget() with the name input.
        QApplication::setActiveWindow(host.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window goes while animations are still instant; the switch outlives the fixture, so
        // it is put back afterwards.
        host.reset();
        Animation::setInstantForTests(false);
    }
    // Opens the dialog; its answer lands in `answer` once it closes.
    CreateChannelDialog* open() {
        answer.reset();
        // The lambda captures nothing on purpose: captures would live in the lambda object, a
        // temporary that is gone once this statement ends. Parameters live in the coroutine's
        // frame, and `out` refers to a fixture member, which outlasts this call.
        spawn([](QCoro::Task<std::optional<QString>> task, std::optional<std::optional<QString>>& out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(showCreateChannelDialog(host.get()), answer));
        QCoreApplication::processEvents();
        // Closed modals are passed over. The first open one decides, so content of another type
        // gives null.
        for (QWidget* entry : OverlayHost::of(host.get())->entries(OverlayLayer::dialogs)) {
            if (auto* modal = qobject_cast<ModalHost*>(entry); modal && !modal->isClosed()) {
                return qobject_cast<CreateChannelDialog*>(modal->content());
            }
        }
        return nullptr;
    }

    std::unique_ptr<test::ThemedHost> host;
    // Outer empty: the dialog's task has not ended. Outer set, inner empty: closed without a name.
    // Both set: the name, which may be blank.
    std::optional<std::optional<QString>> answer;
};

// Trimming touches the ends only: the two spaces inside the second name stay. Blank text is still
// an answer when the create button is clicked, unlike cancel, Escape or the barrier, which give
// none.
TEST_F(CreateChannelDialogTest, GivesTheTrimmedNameOrNone) {
    struct Case {
        const char* what;
        QString typed;
        std::function<void(CreateChannelDialog*)> close;
        std::optional<QString> expected;
    };
    const auto enter = [](CreateChannelDialog* d) { QTest::keyClick(d->nameField()->input(), Qt::Key_Return); };
    const auto create = [](CreateChannelDialog* d) { d->createButton()->click(); };
    const Case cases[] = {
        {"Enter", QStringLiteral("   تیم من  "), enter, QStringLiteral("تیم من")},
        {"ساخت", QStringLiteral("\tگروه  شبانه \n"), create, QStringLiteral("گروه  شبانه")},
        {"ساخت on spaces only", QStringLiteral("    "), create, QString()},
        {"ساخت on an empty field", QString(), create, QString()},
        {"انصراف", QStringLiteral("تیم"), [](CreateChannelDialog* d) { d->buttons().front()->click(); }, std::nullopt},
        {"a tap on the barrier", QStringLiteral("تیم"),
         [](CreateChannelDialog* d) {
             QWidget* barrier = ModalHost::containing(d);
             QTest::mousePress(barrier, Qt::LeftButton, {}, QPoint(3, 3));
             QTest::mouseRelease(barrier, Qt::LeftButton, {}, QPoint(3, 3));
         },
         std::nullopt},
        {"Escape", QStringLiteral("تیم"), [](CreateChannelDialog* d) { QTest::keyClick(d->nameField()->input(), Qt::Key_Escape); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateChannelDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        // The field has the focus from the start.
        EXPECT_EQ(QApplication::focusWidget(), dialog->nameField()->input());
        dialog->nameField()->setText(c.typed);
        c.close(dialog);
        // No events are pumped here after the close, so the answer has to arrive within the
        // closing action itself.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window dying with the dialog open: none.
    ASSERT_NE(open(), nullptr);
    host.reset();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(CreateChannelDialogTest, SixtyCharactersAtMostWithACounter) {
    CreateChannelDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    AppField* field = dialog->nameField();
    EXPECT_EQ(field->counterText(), QStringLiteral("۰/۶۰"));
    type(field->input(), QStringLiteral("کانال"));
    EXPECT_EQ(field->counterText(), QStringLiteral("۵/۶۰"));
    // Typing past the limit changes nothing; a longer paste is cut to it.
    field->setText(QString(58, QChar(u'ب')));
    // 58 letters leave room for two: of the four typed, the first two land and the rest are
    // dropped.
    type(field->input(), QStringLiteral("پپپپ"));
    EXPECT_EQ(field->text(), QString(58, QChar(u'ب')) + QStringLiteral("پپ"));
    EXPECT_EQ(field->counterText(), QStringLiteral("۶۰/۶۰"));
    field->input()->clear();
    // Inserting 75 letters in one go stands in for a paste; the first 60 stay, and they are what
    // the dialog answers below.
    field->input()->insert(QString(75, QChar(u'ج')));
    EXPECT_EQ(field->text().size(), CreateChannelDialog::maxNameLength);
    // The counter sits under the box at its end edge: the left, right to left.
    EXPECT_LT(field->counterRect().center().x(), field->width() / 2.0);
    dialog->createButton()->click();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QString(60, QChar(u'ج')));
}

TEST_F(CreateChannelDialogTest, Renders) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        host->setTheme(id);
        // The host's own palette() holds the theme's colours and hides Qt's, hence the qualified
        // call for the QPalette.
        QPalette pal = host->QWidget::palette();
        pal.setColor(QPalette::Window, host->palette().background);
        host->setPalette(pal);
        host->setAutoFillBackground(true);
        CreateChannelDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        type(dialog->nameField()->input(), QStringLiteral("تیم شبانه"));
        QCoreApplication::processEvents();
        const QImage image = test::grabWindow(host.get());
        EXPECT_FALSE(test::saveRender(image, QStringLiteral("create_channel_dialog_") + themeIdName(id)).isEmpty());
        dialog->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace vell
