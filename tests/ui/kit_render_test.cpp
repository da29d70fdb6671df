// Renders every view of the UI kit (buttons, fields, the code field, tabs, toasts, motion) to PNG
// under VELL_TEST_OUTPUT, on a dark and a light palette, so they can be looked at.
#include "ui/buttons.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace vell {
namespace {

using test::hover;

// Runs each test once per theme given at the end. A test fills the grid, shows the window, puts
// views into the states it wants and then calls render(), which saves the picture. Focus, hover
// and frozen motion are set after showing, when the views have their places and the window can
// give focus.
class KitRender : public test::KitTest, public ::testing::WithParamInterface<ThemeId> {
protected:
    void SetUp() override {
        KitTest::SetUp();
        controller->select(GetParam());
        // Puts the palette change at its end before the background is read below, so the window is
        // filled with the chosen theme's own colour and not one on the way to it.
        PaletteScope::scopeOf(window.get()).animation().setValue(1.0);
        ASSERT_EQ(PaletteScope::of(window.get()).id, GetParam());
        grid = new QGridLayout(window.get());
        grid->setContentsMargins(40, 40, 40, 50);
        grid->setHorizontalSpacing(36);
        grid->setVerticalSpacing(36);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, PaletteScope::of(window.get()).background);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
    }
    // The theme's name is part of the result, so the runs for different themes don't overwrite
    // each other's pictures.
    QString name(const QString& what) const {
        return QStringLiteral("kit_%1_%2").arg(what, themeIdName(GetParam()));
    }
    // Resizes and shows the window, then handles pending events so that layout is done before the
    // grab. The picture is compared with the window's actual size, not with the one asked for,
    // because the layout's minimum can keep the window larger.
    QImage render(const QString& what, QSize size) {
        window->resize(size);
        showWindow();
        QCoreApplication::processEvents();
        const QImage image = test::grabWindow(window.get());
        EXPECT_EQ(image.size(), window->size());
        EXPECT_FALSE(test::saveRender(image, name(what)).isEmpty());
        return image;
    }
    // Owned by the window, as are the views added to it, so tests delete neither.
    QGridLayout* grid = nullptr;
};

TEST_P(KitRender, Buttons) {
    auto* primary = new PrimaryButton(QStringLiteral("ادامه"));
    primary->setClickedCallback([] {});
    auto* hovered = new PrimaryButton(QStringLiteral("ورود به حساب"));
    hovered->setClickedCallback([] {});
    hovered->setIcon(QStringLiteral("login"));
    auto* busy = new PrimaryButton(QStringLiteral("ارسال کد"));
    busy->setClickedCallback([] {});
    busy->setBusy(true);
    // It gets no callback, and that is what makes it the disabled one.
    auto* disabled = new PrimaryButton(QStringLiteral("ذخیره"));
    auto* longLabel = new PrimaryButton(QStringLiteral("به‌روزرسانی و راه‌اندازی دوباره برنامه همین حالا"));
    longLabel->setClickedCallback([] {});
    longLabel->setButtonHeight(44);
    // The width is capped so that the long label has to cope with less room than it would ask for.
    longLabel->setMaximumWidth(220);
    auto* ghost = new GhostButton(QStringLiteral("انصراف"));
    ghost->setClickedCallback([] {});
    auto* ghostHover = new GhostButton(QStringLiteral("کپی کد"));
    ghostHover->setIcon(QStringLiteral("content_copy"));
    ghostHover->setClickedCallback([] {});
    auto* steam = new SteamButton(QStringLiteral("ورود با استیم"));
    auto* steamHover = new SteamButton(QStringLiteral("ثبت‌نام با استیم"));
    auto* mark = new SteamMark(46);
    grid->addWidget(primary, 0, 0);
    grid->addWidget(hovered, 0, 1);
    grid->addWidget(busy, 0, 2);
    grid->addWidget(disabled, 1, 0);
    grid->addWidget(longLabel, 1, 1);
    grid->addWidget(ghost, 2, 0);
    grid->addWidget(ghostHover, 2, 1);
    grid->addWidget(mark, 2, 2, Qt::AlignCenter);
    grid->addWidget(steam, 3, 0, 1, 2);
    grid->addWidget(steamHover, 4, 0, 1, 2);
    window->resize(760, 560);
    showWindow();
    // Enter events are sent straight to the buttons and the real pointer stays where it is, so
    // several can look hovered in one picture.
    hover(hovered);
    hover(ghostHover);
    hover(steamHover);
    // The same size as above, so this call doesn't move the buttons after they were hovered.
    const QImage image = render(QStringLiteral("buttons"), QSize(760, 560));
    EXPECT_EQ(primary->height(), 54);
    EXPECT_EQ(steam->height(), 52);
    // The disabled button is drawn at half opacity: its centre is nearer the background.
    const QColor bg = PaletteScope::of(window.get()).background;
    // Both samples lie 8 pixels in from the left edge and 27 down, half of the primary button's
    // 54.
    const QColor on = image.pixelColor(primary->geometry().topLeft() + QPoint(8, 27));
    const QColor off = image.pixelColor(disabled->geometry().topLeft() + QPoint(8, 27));
    // Sums the differences of the three channels: (10, 20, 30) and (20, 20, 60) are 10 + 0 + 30 =
    // 40 apart.
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(off, bg), distance(on, bg));
}

TEST_P(KitRender, Fields) {
    auto* phone = new AppField({.label = QStringLiteral("شماره موبایل"),
                                .icon = QStringLiteral("smartphone"),
                                .hint = QStringLiteral("09123456789"),
                                .keyboardType = KeyboardType::phone});
    auto* mail = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")});
    auto* password = new AppField({.label = QStringLiteral("رمز عبور"), .icon = QStringLiteral("lock"), .obscure = true});
    auto* revealed = new AppField({.label = QStringLiteral("تکرار رمز عبور"), .icon = QStringLiteral("lock"), .obscure = true});
    mail->setText(QStringLiteral("player@example.com"));
    password->setText(QStringLiteral("s3cret-pass"));
    revealed->setText(QStringLiteral("s3cret-pass"));
    // Holds the same text as the field above it, so the two rows show it hidden and revealed.
    revealed->setRevealed(true);
    grid->addWidget(phone, 0, 0);
    grid->addWidget(mail, 1, 0);
    grid->addWidget(password, 2, 0);
    grid->addWidget(revealed, 3, 0);
    window->resize(480, 520);
    showWindow();
    // One field has the focus and another the hover, so a single picture shows both states beside
    // a plain field.
    mail->input()->setFocus();
    hover(password);
    render(QStringLiteral("fields"), QSize(480, 520));
    EXPECT_EQ(phone->height(), 20 + 7 + 52);
}

TEST_P(KitRender, CodeField) {
    auto* empty = new OtpField({.autofocus = false});
    // The other two turn autofocus off so that they don't compete with this one for the focus.
    auto* partial = new OtpField({});
    auto* full = new OtpField({.autofocus = false});
    grid->addWidget(empty, 0, 0);
    grid->addWidget(partial, 1, 0);
    grid->addWidget(full, 2, 0);
    window->resize(420, 360);
    showWindow();
    partial->input()->setFocus();
    partial->input()->insert(QStringLiteral("123"));
    // Typed in Persian digits and read back in ASCII ones, so callers of code() need not convert
    // them.
    full->input()->insert(QStringLiteral("۹۸۷۶۵"));
    EXPECT_EQ(full->code(), QStringLiteral("98765"));
    render(QStringLiteral("code"), QSize(420, 360));
}

TEST_P(KitRender, TabsAndMotion) {
    auto* two = new SlidingTabs({QStringLiteral("موبایل"), QStringLiteral("ایمیل")},
                                {QStringLiteral("smartphone"), QStringLiteral("mail")}, 1, [](int) {});
    auto* three = new SlidingTabs({QStringLiteral("ورود"), QStringLiteral("ثبت‌نام"), QStringLiteral("استیم")},
                                  {QStringLiteral("login"), QStringLiteral("person_add"), QStringLiteral("sports_esports")},
                                  0, [](int) {});
    auto* title = new AnimatedGradientText(QStringLiteral("به کوروانتین ول خوش آمدی"),
                                           appTextStyle(30, {.height = 1.3, .weight = 900}));
    // A form part on its way in, holding views that paint through effects of their own.
    auto* part = new QWidget;
    auto* partLayout = new QVBoxLayout(part);
    partLayout->setContentsMargins(24, 16, 24, 24);
    auto* partButton = new PrimaryButton(QStringLiteral("ادامه"));
    partButton->setClickedCallback([] {});
    partLayout->addWidget(partButton);
    // The effect is put on the part before the grid takes it; the button inside paints through its
    // own effect within this one.
    auto* revealing = new Reveal(part, {.offset = QPointF(0, 24)});
    auto* steam = new SteamMark(46);
    auto* pulsing = new Pulse(steam, 0.55);
    grid->addWidget(two, 0, 0, 1, 2);
    grid->addWidget(three, 1, 0, 1, 2);
    grid->addWidget(title, 2, 0, 1, 2);
    grid->addWidget(part, 3, 0);
    grid->addWidget(steam, 3, 1);
    window->resize(520, 400);
    showWindow();
    // Each motion is set by hand to a fixed point, so runs draw the same frame: the title a
    // quarter of its steps along, the part at 0.3 of its entrance, the pulse at its start. After
    // showing, the views have their final sizes.
    title->showStep(title->stepsEachWay() / 4);
    revealing->animation().setValue(0.3);
    pulsing->animation().setValue(0.0);
    render(QStringLiteral("tabs_motion"), QSize(520, 400));
    // In a window 520 wide the margins of 40 leave the tabs 440, so each of the two cells is (440
    // - 8) / 2 = 216 wide.
    EXPECT_DOUBLE_EQ(two->cellRect(0).width(), (two->width() - 8) / 2.0);
}

TEST_P(KitRender, Toasts) {
    // The host goes in before the first toast is shown, as toasts are shown over the window's
    // content.
    OverlayHost::install(window.get());
    // Wider than the 520 a card may take, so the long message tests the card's own limit and not
    // the window's edge.
    window->resize(720, 220);
    showWindow();
    const std::pair<ToastOptions, QString> kinds[] = {
        {{.kind = ToastKind::success}, QStringLiteral("تنظیمات ذخیره شد")},
        {{.kind = ToastKind::error}, QStringLiteral("ارتباط با سرور برقرار نشد؛ دوباره تلاش کن")},
        {{}, QStringLiteral("لینک دعوت کپی شد")},
        {{.icon = QStringLiteral("content_copy")},
         QStringLiteral("این پیام بلند است و باید در چند خط شکسته شود، بی‌آنکه کارت از پانصد و بیست پیکسل پهن‌تر شود.")},
    };
    int i = 0;
    for (const auto& [options, message] : kinds) {
        Toast::show(window.get(), message, options);
        // The counter names the pictures toast_0 to toast_3, in the order of the list above.
        const QImage image = render(QStringLiteral("toast_%1").arg(i++), QSize(720, 220));
        const QRectF card = Toast::current()->cardRect();
        EXPECT_LE(card.width(), 520);
        // Sampled at half the card's width and only 4 pixels below its top, to meet the fill and
        // not the message.
        const QColor fill = image.pixelColor((card.topLeft() + QPointF(card.width() / 2, 4)).toPoint());
        EXPECT_EQ(fill.rgb(), PaletteScope::of(window.get()).isDark ? QColor(0xFF111826).rgb() : QColor(Qt::white).rgb());
    }
    // Ends the last toast while its window still exists.
    Toast::current()->dispose();
}

TEST_P(KitRender, EditMenu) {
    OverlayHost::install(window.get());
    auto* mail = new AppField({.label = QStringLiteral("ایمیل"), .icon = QStringLiteral("mail")});
    grid->addWidget(mail, 0, 0, Qt::AlignTop);
    window->resize(480, 340);
    showWindow();
    mail->setText(QStringLiteral("player@example.com"));
    mail->input()->setFocus();
    // Selects the first six characters, "player", so the menu opens on a field with a selection.
    mail->input()->setSelection(0, 6);
    openEditMenu(mail->input(), QPoint(mail->input()->width() - 20, 30));
    // Stops the test here if no menu opened, since the lines below use the pointer.
    ASSERT_NE(PopupMenu::current(), nullptr);
    PopupMenu::current()->setFocus();
    // The key is sent to the menu itself, so that the picture shows it after a step by keyboard.
    QTest::keyClick(PopupMenu::current(), Qt::Key_Down);
    render(QStringLiteral("edit_menu"), QSize(480, 340));
    // The menu lies inside the window, its right edge at the point it was opened at.
    EXPECT_TRUE(window->rect().contains(PopupMenu::current()->menuRect()));
    // Closed here, before TearDown() destroys the window it was opened over.
    PopupMenu::current()->dismiss();
}

// One dark and one light theme. The function turns the theme into the test's suffix, so a failure
// names the palette and not an index; such names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Palettes, KitRender, ::testing::Values(ThemeId::official, ThemeId::greenWhite),
                         [](const auto& info) { return themeIdName(info.param).toStdString(); });

}  // namespace
}  // namespace vell
