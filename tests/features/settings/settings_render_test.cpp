// Renders of every section of the settings dialog at both window sizes on a dark and a light
// palette, to be looked at (build/test-output/settings_*.png).
#include "settings_fixture.h"

namespace vell {
namespace {

class SettingsRender : public test::SettingsTest {};

TEST_F(SettingsRender, EverySectionAtBothSizesOnTwoPalettes) {
    signIn();
    const QSize sizes[] = {{1180, 760}, {940, 640}};
    const ThemeId themes[] = {ThemeId::official, ThemeId::greenWhite};
    for (const ThemeId theme : themes) {
        host->setTheme(theme);
        for (const QSize size : sizes) {
            host->resize(size);
            test::drainEvents();
            SettingsDialog* d = open(0);
            ASSERT_NE(d, nullptr);
            for (int section = 0; section < settingsSectionCount; ++section) {
                d->setSection(section);
                test::drainEvents();
                const QImage image = test::grabWindow(host.get());
                EXPECT_FALSE(image.isNull());
                test::saveRender(image, QStringLiteral("settings_%1_%2_%3")
                                            .arg(section)
                                            .arg(themeIdName(theme))
                                            .arg(size.width()));
            }
            closeDialog();
        }
    }
}

}  // namespace
}  // namespace vell
