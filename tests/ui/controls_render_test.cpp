// Renders the checkable controls, chips, sliders, meters, badges, rings and banners to PNG under
// VELL_TEST_OUTPUT, right to left, on a dark and a light palette, so they can be looked at.
#include "ui/badge.h"
#include "ui/banners.h"
#include "ui/chips.h"
#include "ui/level_meter.h"
#include "ui/progress.h"
#include "ui/slider.h"
#include "ui/toggles.h"

#include "ui/kit_fixture.h"
#include "support/renders.h"

#include "core/theme_controller.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>

namespace vell {
namespace {

// Each test runs once per palette in the suite at the end of the file; the theme is set before the
// test builds any widget.
class ControlsRender : public test::KitTest, public ::testing::WithParamInterface<ThemeId> {
protected:
    void SetUp() override {
        KitTest::SetUp();
        showTheme(GetParam());
    }
};

// A row of widgets with 16 px between them, at the start edge.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    // The box has no parent until the caller adds it to a layout, which then takes it over. The
    // trailing stretch soaks up the spare width, so the widgets stay packed together.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return box;
}

// Returns the same pointer with its concrete type, so a call can sit inside row() or be followed
// by setters such as setIcon. The callback is empty: it only has to be present, since the states
// shown are set directly.
template <class T>
T* requesting(T* toggle, bool checked) {
    toggle->setRequestCallback([](bool) {});
    toggle->setChecked(checked);
    return toggle;
}

TEST_P(ControlsRender, Controls) {
    auto* grid = new QGridLayout(window.get());
    grid->setContentsMargins(32, 32, 32, 32);
    grid->setVerticalSpacing(22);

    // The last two switches in this row get no request callback, one off and one on, to stand
    // beside the same two states with one.
    auto* disabledOn = new Switch;
    disabledOn->setChecked(true);
    grid->addWidget(row({requesting(new Switch, false), requesting(new Switch, true), new Switch, disabledOn}), 0, 0);
    grid->addWidget(row({requesting(new Checkbox(QStringLiteral("یادم بماند")), false),
                         requesting(new Checkbox(QStringLiteral("پیش‌فرض سیستم")), true),
                         requesting(new Radio(QStringLiteral("صدا")), true),
                         requesting(new Radio(QStringLiteral("متن")), false)}),
                    1, 0);
    auto* voice = requesting(new ChoiceChip(QStringLiteral("صوتی")), true);
    voice->setIcon(QStringLiteral("mic"));
    auto* text = requesting(new ChoiceChip(QStringLiteral("متنی")), false);
    text->setIcon(QStringLiteral("chat"));
    grid->addWidget(row({voice, text, requesting(new ChoiceChip(QStringLiteral("هر دو")), false)}), 2, 0);
    auto* chats = requesting(new FilterChip(QStringLiteral("گفت‌وگوها")), true);
    chats->setIcon(QStringLiteral("chat"));
    // Three digits here against the single 3 below show the chip with a wide and a narrow count.
    chats->setBadgeCount(150);
    auto* calls = requesting(new FilterChip(QStringLiteral("تماس‌ها")), false);
    calls->setIcon(QStringLiteral("call"));
    auto* few = requesting(new FilterChip(QStringLiteral("درخواست‌ها")), false);
    few->setBadgeCount(3);
    grid->addWidget(row({chats, calls, few}), 3, 0);

    auto* volume = new Slider;
    volume->setRange(0, 2);
    volume->setValue(1.4);
    volume->setFixedWidth(260);
    auto* scale = new Slider(st::settingsSlider);
    scale->setRange(0.7, 1.8);
    // The range spans 1.8 - 0.7 = 1.1, which 11 equal intervals cut into 0.1 each, so 0.9 lies two
    // intervals above the low end.
    scale->setSteps(11);
    scale->setValue(0.9);
    scale->setFixedWidth(260);
    grid->addWidget(row({volume, scale}), 4, 0);

    auto* meter = new LevelMeter;
    meter->setFixedWidth(200);
    meter->setLevel(0.6);
    auto* unread = new UnreadBadge;
    unread->setCount(7);
    auto* many = new UnreadBadge;
    many->setCount(240);
    auto* alert = new UnreadBadge(st::alertBadge);
    alert->setCount(12);
    auto* ring = new ProgressRing;
    ring->setProgress(0.65);
    // Starts from the standard ring style and replaces just the size and stroke, so both rings
    // share the rest.
    auto* bigRing = new ProgressRing(derive(st::progressRing, [](ProgressStyle& s) {
        s.size = 28;
        s.stroke = 3;
    }));
    bigRing->setProgress(0.25);
    grid->addWidget(row({meter, unread, many, alert, ring, bigRing, new Spinner}), 5, 0);

    auto* error = new ErrorBanner;
    error->setMessage(QStringLiteral("کد درست نیست یا منقضی شده است"));
    grid->addWidget(error, 6, 0);
    grid->addWidget(new InfoBanner(QStringLiteral("برای اتصال حساب استیم، وارد حساب قبلی‌ات شو."), QStringLiteral("link")),
                    7, 0);
    // Row 8 holds nothing and takes the spare height, keeping rows 0 to 7 together at the top.
    grid->setRowStretch(8, 1);

    window->resize(720, 560);
    showWindow();
    QCoreApplication::processEvents();
    const QImage image = test::grabWindow(window.get());
    // One image pixel per window unit; the crop below uses widget geometry as pixel coordinates
    // and depends on this.
    EXPECT_EQ(image.size(), window->size());
    // The theme's name is part of the file name, so the palettes' pictures don't overwrite each
    // other.
    EXPECT_FALSE(
        test::saveRender(image, QStringLiteral("controls_%1").arg(themeIdName(GetParam()))).isEmpty());
    // The switch that is on shows the accent somewhere in its track.
    const QColor accent = PaletteScope::of(window.get()).accent;
    // Cuts out the whole first row, whose geometry is in window coordinates because the grid is
    // the window's own layout. A single pixel of exactly the accent color is enough, and both
    // loops stop at the first one.
    const QImage on = image.copy(grid->itemAtPosition(0, 0)->widget()->geometry());
    bool found = false;
    for (int y = 0; y < on.height() && !found; ++y) {
        for (int x = 0; x < on.width() && !found; ++x) found = on.pixelColor(x, y) == accent;
    }
    EXPECT_TRUE(found);
}

// The theme name becomes the test's suffix, so it must be unique and made of characters GoogleTest
// accepts in names.
INSTANTIATE_TEST_SUITE_P(Palettes, ControlsRender, ::testing::Values(ThemeId::official, ThemeId::greenWhite),
                         [](const auto& info) { return themeIdName(info.param).toStdString(); });

}  // namespace
}  // namespace vell
