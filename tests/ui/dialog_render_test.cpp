// Renders the confirmation dialog and a popup menu with separators and danger entries to PNG
// under VELL_TEST_OUTPUT, on a dark and a light palette, right to left, to be looked at.
#include "ui/confirm_dialog.h"
#include "ui/overlay_host.h"
#include "ui/popup_menu.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"

#include "base/tasks.h"

#include <gtest/gtest.h>

#include <QTest>

namespace vell {
namespace {

// Runs each scene once per theme. The tests check only that an image was written; how it looks is
// left to the eye.
class DialogRender : public test::KitTest, public ::testing::WithParamInterface<ThemeId> {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The theme is set before a test opens its dialog or menu, so these are built under the
        // palette that is being rendered.
        showTheme(GetParam());
        OverlayHost::install(window.get());
        window->resize(900, 560);
        showWindow();
    }
    void save(const QString& what) {
        QCoreApplication::processEvents();
        const QImage image = test::grabWindow(window.get());
        // The theme's name is part of the file name, as in "popup_menu_" plus the name; otherwise
        // the second theme would overwrite the first one's image.
        EXPECT_FALSE(test::saveRender(image, QStringLiteral("%1_%2").arg(what, themeIdName(GetParam()))).isEmpty());
    }
};

TEST_P(DialogRender, Confirmation) {
    // Nobody answers this dialog: the coroutine stays suspended with the dialog open while save()
    // takes the picture.
    spawn(showConfirmDialog(window.get(), QStringLiteral("ترک کانال"),
                            QStringLiteral("دیگر این کانال را نمی‌بینی؛ برای برگشتن لینک دعوت یا جست‌وجوی کانال‌های عمومی لازم است."),
                            QStringLiteral("ترک کانال «تیم شبانه»؟")));
    save(QStringLiteral("confirm_dialog"));
}

TEST_P(DialogRender, MenuWithSeparatorsAndDangerEntries) {
    // The third label holds an ampersand and a tag on purpose, so the picture shows whether labels
    // are drawn as plain text, without a mnemonic or bold type.
    std::vector<PopupMenuItem> items = {
        {.label = QStringLiteral("پاسخ"), .value = 1, .icon = QStringLiteral("reply")},
        {.label = QStringLiteral("کپی متن"), .value = 2, .icon = QStringLiteral("content_copy")},
        {.label = QStringLiteral("Tom & Jerry <b>"), .value = 3, .icon = QStringLiteral("edit")},
        PopupMenuItem::separatorLine(),
        {.label = QStringLiteral("حذف برای من"), .value = 4, .icon = QStringLiteral("delete"), .danger = true},
        {.label = QStringLiteral("حذف برای هر دو"), .value = 5, .icon = QStringLiteral("delete"), .danger = true},
    };
    PopupMenu* menu = PopupMenu::open(window.get(), QPoint(640, 60), items, {});
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_End);  // the last danger entry highlighted
    save(QStringLiteral("popup_menu"));
    menu->dismiss();
}

// The generator names the tests after their theme. GoogleTest accepts only letters, digits and
// underscores there, and each name must be unique, so themeIdName() has to keep to that.
INSTANTIATE_TEST_SUITE_P(Themes, DialogRender, ::testing::Values(ThemeId::official, ThemeId::greenWhite),
                         [](const auto& info) { return themeIdName(info.param).toStdString(); });

}  // namespace
}  // namespace vell
