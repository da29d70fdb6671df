/*
 * Checks the settings sections in two ways. Plain tests call the pure functions behind the widgets
 * (device lists, update row states, star ratings) with fixed input. Fixture tests open the dialog
 * on a numbered section, click its real widgets and then look at the stored settings, the requests
 * that reached the scripted service, the toast and the widgets again. Storing and network replies
 * finish later, so those tests wait with waitUntil for the result and drain events before reading
 * widgets that follow it.
 */
#include "features/settings/app_section.h"
#include "features/settings/appearance_section.h"
#include "features/settings/feedback_section.h"
#include "features/settings/settings_rows.h"
#include "features/settings/voice_section.h"
#include "ui/buttons.h"
#include "ui/popup_menu.h"
#include "ui/text_area.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

#include "settings_fixture.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTest>

namespace vell {
namespace {

using test::drainEvents;
using test::runTask;
using test::ScriptedReply;
using test::waitUntil;

// Arguments follow the order of the fields: id, raw label, cleaned name, default flag. The texts
// must be Latin-1.
AudioDevice device(const char* id, const char* label, const char* name, bool isDefault = false) {
    return AudioDevice{QString::fromLatin1(id), QString::fromLatin1(label), QString::fromLatin1(name), isDefault};
}

// ---- Device pickers -----------------------------------------------------------------------

TEST(DeviceItems, SystemDefaultFirstThenEachDeviceWithItsKind) {
    // The three cover a headset that is also the default, a studio microphone, and a device whose
    // cleaned name is empty.
    const std::vector<AudioDevice> devices{
        device("a", "Headset Microphone (Jabra 2.0) (0b0e:2441)", "Headset Microphone (Jabra 2.0)", true),
        device("b", "Blue Yeti Studio", "Blue Yeti Studio"),
        device("c", "Line In (2- Generic)", ""),
    };
    // Four items come from three devices: the system default is put in front with an empty value,
    // and its label carries the name of the device flagged as default.
    const std::vector<DropdownItem> items = deviceItems(devices, defaultDeviceName(devices));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (DropdownItem{QStringLiteral("پیش‌فرض سیستم — Headset Microphone (Jabra 2.0)"), QString()}));
    EXPECT_EQ(items[1].value, QStringLiteral("a"));
    EXPECT_EQ(items[1].detail, audioClassLabel(AudioClass::headset));
    EXPECT_EQ(items[2].detail, audioClassLabel(AudioClass::studio));
    // An empty cleaned name is listed by the id; an unknown kind has no detail.
    EXPECT_EQ(items[3], (DropdownItem{QStringLiteral("c"), QStringLiteral("c"), QString()}));

    // With no devices the default entry still stands, without a name after it.
    EXPECT_EQ(deviceItems({}, std::nullopt), (std::vector<DropdownItem>{{QStringLiteral("پیش‌فرض سیستم"), QString()}}));
    // A single device is not taken as the default unless it is flagged.
    EXPECT_EQ(defaultDeviceName({device("x", "X", "X")}), std::nullopt);
}

// Covers both directions between stored id and dropdown value: which item a stored id selects, and
// which device a picked value means.
TEST(DeviceItems, SelectionAndChoice) {
    const std::vector<AudioDevice> devices{device("a", "A", "A"), device("b", "B", "B")};
    EXPECT_EQ(selectedDeviceValue(devices, QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(selectedDeviceValue(devices, QStringLiteral("gone")), QString());  // a missing device: the default
    EXPECT_EQ(selectedDeviceValue(devices, std::nullopt), QString());

    // The two optionals say different things. An empty outer one means the value is not in the
    // list, so there is nothing to apply; an empty inner one means the system default was picked.
    EXPECT_EQ(deviceForChoice(devices, QString()), std::optional<std::optional<AudioDevice>>(std::optional<AudioDevice>()));
    EXPECT_EQ(deviceForChoice(devices, QStringLiteral("b")), std::optional<std::optional<AudioDevice>>(devices[1]));
    EXPECT_EQ(deviceForChoice(devices, QStringLiteral("gone")), std::nullopt);  // the list changed meanwhile
}

// ---- The voice section over the hub ---------------------------------------------------------

class VoiceSectionTest : public test::SettingsTest {
protected:
    // The devices are replaced after the base SetUp but before a dialog is opened, so the refresh
    // that the dialog starts finds these. The entry with the id "default" only names the default
    // device; it does not become an item of its own.
    void SetUp() override {
        test::SettingsTest::SetUp();
        engine.devices = {
            {QStringLiteral("default"), QStringLiteral("Default - Headset Microphone (Jabra)"), QStringLiteral("audioinput")},
            {QStringLiteral("mic-1"), QStringLiteral("Headset Microphone (Jabra)"), QStringLiteral("audioinput")},
            {QStringLiteral("mic-2"), QStringLiteral("Rode Studio Mic"), QStringLiteral("audioinput")},
            {QStringLiteral("out-1"), QStringLiteral("Headphones (Jabra Headset)"), QStringLiteral("audiooutput")},
        };
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result is
    // null if the dialog did not open or shows another section.
    VoiceSection* section() {
        SettingsDialog* d = open(1);
        EXPECT_NE(d, nullptr);
        drainEvents();
        return d ? qobject_cast<VoiceSection*>(d->sectionWidget()) : nullptr;
    }
    // Picks through the real popup menu, whose rows have the same indexes as the dropdown's items.
    // An empty value picks the system default. The ASSERT ends only this helper, not the calling
    // test.
    void choose(Dropdown* dropdown, const QString& value) {
        PopupMenu* menu = dropdown->openMenu();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < int(dropdown->items().size()); ++i) {
            if (dropdown->items()[std::size_t(i)].value == value) menu->choose(i);
        }
        drainEvents();
    }
};

TEST_F(VoiceSectionTest, ListsTheDevicesFromTheRefreshTheDialogStarts) {
    VoiceSection* s = section();
    ASSERT_NE(s, nullptr);
    // The list fills asynchronously. Three items are the default entry, mic-1 and mic-2.
    ASSERT_TRUE(waitUntil([&] { return s->microphone()->dropdown()->items().size() == 3; }));
    EXPECT_EQ(s->microphone()->dropdown()->items()[0].label, QStringLiteral("پیش‌فرض سیستم — Headset Microphone (Jabra)"));
    EXPECT_EQ(s->microphone()->dropdown()->value(), QString());
    // isVisibleTo asks whether the line would show if the section did, so the answer does not
    // depend on the section's own visibility.
    EXPECT_FALSE(s->microphone()->missingLine()->isVisibleTo(s));
    EXPECT_EQ(s->output()->dropdown()->items().size(), 2u);
}

// The id and the label are stored as a pair: picking a device writes both, and picking the default
// removes both.
TEST_F(VoiceSectionTest, ChoosingADeviceStoresItAndTheDefaultRemovesIt) {
    VoiceSection* s = section();
    ASSERT_TRUE(waitUntil([&] { return s->microphone()->dropdown()->items().size() == 3; }));
    choose(s->microphone()->dropdown(), QStringLiteral("mic-2"));
    ASSERT_TRUE(waitUntil([&] { return app->settings().inputDevice() == QStringLiteral("mic-2"); }));
    EXPECT_EQ(app->settings().inputDeviceLabel(), QStringLiteral("Rode Studio Mic"));
    // The dropdown is checked apart from the setting, since it follows the stored value and may
    // catch up later.
    ASSERT_TRUE(waitUntil([&] { return s->microphone()->dropdown()->value() == QStringLiteral("mic-2"); }));

    choose(s->microphone()->dropdown(), QString());
    ASSERT_TRUE(waitUntil([&] { return !app->settings().inputDevice(); }));
    EXPECT_EQ(app->settings().inputDeviceLabel(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return s->microphone()->dropdown()->value() == QString(); }));
}

// Unplugging a device must not lose the user's choice: the dropdown falls back to the default and
// a line tells of the missing device, while the stored id stays.
TEST_F(VoiceSectionTest, AStoredDeviceThatIsGoneShowsTheDefaultAndStaysStored) {
    runTask(app->settings().setOutputDevice(QStringLiteral("usb-gone"), QStringLiteral("USB Speakers")));
    engine.devices.erase(std::remove_if(engine.devices.begin(), engine.devices.end(),
                                        [](const media::MediaDevice& d) { return d.kind == QStringLiteral("audiooutput"); }),
                         engine.devices.end());
    VoiceSection* s = section();
    // The microphone list shows that the refresh has arrived. The output list could not, as it
    // holds just the default entry with or without a refresh.
    ASSERT_TRUE(waitUntil([&] { return s->microphone()->dropdown()->items().size() == 3; }));
    EXPECT_EQ(s->output()->dropdown()->items().size(), 1u);
    EXPECT_EQ(s->output()->dropdown()->value(), QString());
    EXPECT_TRUE(s->output()->missingLine()->isVisibleTo(s));
    EXPECT_EQ(app->settings().outputDevice(), QStringLiteral("usb-gone"));
}

TEST_F(VoiceSectionTest, AutomaticProcessingShowsTheDerivedValuesDisabledAndManualTheStoredOnes) {
    // Echo is stored as on, the opposite of what automatic mode derives for a headset, so the
    // checks below can tell the shown value from the stored one.
    runTask(app->settings().setAudioProcessing({.noise = true, .echo = true, .gain = false}));
    VoiceSection* s = section();
    // The recommendation depends on the device labels, so the rows are read only after the output
    // label is known.
    ASSERT_TRUE(waitUntil([&] { return app->voice().outputLabel().has_value(); }));
    drainEvents();
    // A headset output: the hub turns echo cancellation off.
    EXPECT_TRUE(s->autoRow()->value());
    EXPECT_TRUE(s->recommendation()->isVisibleTo(s));
    EXPECT_FALSE(s->echoRow()->value());
    EXPECT_FALSE(s->echoRow()->isInteractive());
    EXPECT_FALSE(s->gainRow()->isInteractive());
    // Noise suppression stays in the user's hands in automatic mode; only echo and gain are
    // locked.
    EXPECT_TRUE(s->noiseRow()->isInteractive());
    EXPECT_EQ(s->kindChips(), (QStringList{QStringLiteral("ورودی: ") + audioClassLabel(AudioClass::headset),
                                           QStringLiteral("خروجی: ") + audioClassLabel(AudioClass::headset)}));
    // Compared with the function's own result for the same labels, so a reworded note does not
    // break this test.
    EXPECT_EQ(s->recommendationNotes(),
              recommendAudioProcessing(app->voice().inputLabel(), app->voice().outputLabel()).notes);

    // Turning automatic mode off brings back the stored values, echo on and gain off, which shows
    // that the derived ones were never written over them.
    s->autoRow()->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return !app->settings().audioAuto(); }));
    drainEvents();
    EXPECT_FALSE(s->recommendation()->isVisibleTo(s));
    EXPECT_TRUE(s->echoRow()->isInteractive());
    EXPECT_TRUE(s->echoRow()->value());
    EXPECT_FALSE(s->gainRow()->value());
    s->gainRow()->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return app->settings().autoGain(); }));
    EXPECT_TRUE(app->settings().echoCancellation());  // only the changed flag is written
}

// The line has three texts: on outside a call, active in this call, and off. The last one wins
// even while the call runs.
TEST_F(VoiceSectionTest, TheNoiseLineFollowsTheSwitchAndTheCall) {
    signIn();
    VoiceSection* s = section();
    EXPECT_TRUE(s->noiseStatusOn());
    EXPECT_EQ(s->noiseStatus(), QStringLiteral("حذف نویز روشن است"));
    runTask(test::joinTestCall(app->voice()));
    drainEvents();
    // Makes sure the call really began, as the next text depends on it.
    ASSERT_NE(app->voice().status(), VoiceStatus::idle);
    EXPECT_EQ(s->noiseStatus(), QStringLiteral("حذف نویز در این تماس فعال است"));
    s->noiseRow()->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return !app->settings().noiseSuppression(); }));
    drainEvents();
    EXPECT_FALSE(s->noiseStatusOn());
    EXPECT_EQ(s->noiseStatus(), QStringLiteral("حذف نویز خاموش است"));
    // Leaves the call before TearDown disposes of the app.
    runTask(app->voice().leave());
}

// Each row starts from its default, is clicked once, and must change both the stored setting and
// its own shown value.
TEST_F(VoiceSectionTest, CallSwitchesWriteTheirKeys) {
    VoiceSection* s = section();
    struct Case {
        const char* what;
        SettingsSwitchRow* row;
        // A function rather than a value, because the setting is read again on each poll while the
        // test waits for the write.
        std::function<bool()> stored;
        bool before;
    };
    VellSettings& settings = app->settings();
    const Case cases[] = {
        {"ducking", s->duckingRow(), [&] { return settings.preventDucking(); }, true},
        {"push-to-talk", s->pttRow(), [&] { return settings.pttMode(); }, false},
        {"call sounds", s->soundsRow(), [&] { return settings.callSounds(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.row->value(), c.before);
        c.row->toggle()->click();
        ASSERT_TRUE(waitUntil([&] { return c.stored() != c.before; }));
        drainEvents();
        EXPECT_EQ(c.row->value(), !c.before);
    }
}

// ---- App section ---------------------------------------------------------------------------

TEST(UpdateRowState, EachStatusGivesItsTextAndButton) {
    using Action = UpdateRowState::Action;
    // Only the version is filled in; it appears in the text of the available state.
    UpdateManifest manifest;
    manifest.version = QStringLiteral("0.4.0");
    const QString check = QStringLiteral("بررسی به‌روزرسانی");
    const QString install = QStringLiteral("نصب نسخهٔ جدید");
    const QString automatic = QStringLiteral("به‌روزرسانی خودکار فعال است");
    struct Case {
        const char* what;
        UpdateStatus status;
        std::optional<UpdateManifest> manifest;
        std::optional<QString> error;
        // Holds the status text, the button's label and the button's action, in that order.
        UpdateRowState expected;
    };
    // An error value does not always mean failure: "uptodate" with the idle status is the good
    // outcome of a check. The manifest decides what a failure offers: with one the button installs
    // again, without one it checks again. Only the checking state has a button without an action.
    const Case cases[] = {
        {"idle", UpdateStatus::idle, std::nullopt, std::nullopt, {automatic, check, Action::check}},
        {"up to date", UpdateStatus::idle, std::nullopt, QStringLiteral("uptodate"), {QStringLiteral("نسخهٔ تو به‌روز است"), check, Action::check}},
        {"checking", UpdateStatus::checking, std::nullopt, std::nullopt, {automatic, QStringLiteral("در حال بررسی…"), Action::none}},
        {"available", UpdateStatus::available, manifest, std::nullopt, {QStringLiteral("نسخهٔ 0.4.0 آماده است"), install, Action::install}},
        {"downloading", UpdateStatus::downloading, manifest, std::nullopt, {QStringLiteral("در حال دانلود…"), check, Action::check}},
        {"ready", UpdateStatus::ready, manifest, std::nullopt, {QStringLiteral("در حال نصب…"), check, Action::check}},
        {"installing", UpdateStatus::installing, manifest, std::nullopt, {QStringLiteral("در حال نصب…"), check, Action::check}},
        {"a failed download keeps its version", UpdateStatus::error, manifest, QStringLiteral("bad-hash"),
         {QStringLiteral("به‌روزرسانی انجام نشد"), install, Action::install}},
        // Without a version there is nothing to install: the check is offered again.
        {"a failed check", UpdateStatus::error, std::nullopt, QStringLiteral("check-failed"),
         {QStringLiteral("به‌روزرسانی انجام نشد"), check, Action::check}},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to a failure message, since all cases share one EXPECT line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(updateRowState(c.status, c.manifest, c.error), c.expected);
    }
}

class AppSectionTest : public test::SettingsTest {
protected:
    AppSection* section() {
        SettingsDialog* d = open(5);
        return d ? qobject_cast<AppSection*>(d->sectionWidget()) : nullptr;
    }
};

// The first case turns autostart on, which also has to reach the platform; the other three are
// checked through the settings and the rows alone.
TEST_F(AppSectionTest, SwitchesShowTheirDefaultsAndWriteTheirKeys) {
    AppSection* s = section();
    ASSERT_NE(s, nullptr);
    VellSettings& settings = app->settings();
    struct Case {
        const char* what;
        SettingsSwitchRow* row;
        std::function<bool()> stored;
        bool before;
    };
    const Case cases[] = {
        {"start with the system", s->autostartRow(), [&] { return settings.autostart(); }, false},
        {"start in the tray", s->startMinimizedRow(), [&] { return settings.startMinimized(); }, true},
        {"close to the tray", s->closeToTrayRow(), [&] { return settings.closeToTray(); }, true},
        {"show the game", s->showGameRow(), [&] { return settings.showGame(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.row->value(), c.before);
        c.row->toggle()->click();
        ASSERT_TRUE(waitUntil([&] { return c.stored() != c.before; }));
        drainEvents();
        EXPECT_EQ(c.row->value(), !c.before);
    }
    // One registration in the whole run: switching the other three rows after autostart adds no
    // further call. The arguments make a system start open minimized.
    ASSERT_EQ(autostart.calls.size(), 1u);
    EXPECT_TRUE(autostart.calls[0].enabled);
    EXPECT_EQ(autostart.calls[0].arguments, QStringList{QStringLiteral("--minimized")});
    EXPECT_EQ(s->footer()->text(), QStringLiteral("Corvantine Vell  v0.3.1"));
}

// The platform is asked before the setting counts as changed, so a refusal leaves both the setting
// and the row off.
TEST_F(AppSectionTest, ARefusedAutostartToastsAndTheSwitchKeepsTheStoredValue) {
    autostart.refuse = true;
    AppSection* s = section();
    s->autostartRow()->toggle()->click();
    // The refusal changes no setting to wait for, so the toast marks the end of the attempt.
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("اجرای خودکار ثبت نشد"));
    EXPECT_EQ(Toast::current()->kind(), ToastKind::error);
    EXPECT_FALSE(app->settings().autostart());
    EXPECT_FALSE(s->autostartRow()->value());
}

// The failing reply is scripted before the section opens, so no check made from the dialog can get
// another answer. As the check fails, no version is known and the button returns to checking
// rather than installing.
TEST_F(AppSectionTest, AFailedManualCheckOffersTheCheckAgain) {
    http.on("GET", "/desktop/vell-latest.json", ScriptedReply::json(500, QJsonObject{}));
    AppSection* s = section();
    UpdateRow* row = s->updateRow();
    EXPECT_EQ(row->button()->label(), QStringLiteral("بررسی به‌روزرسانی"));
    row->button()->click();
    ASSERT_TRUE(waitUntil([&] { return app->updater().status() == UpdateStatus::error; }));
    drainEvents();
    EXPECT_EQ(row->statusLine()->text(), QStringLiteral("به‌روزرسانی انجام نشد"));
    EXPECT_EQ(row->button()->label(), QStringLiteral("بررسی به‌روزرسانی"));
    // Counted relative to the requests made so far, so the second click must cause exactly one
    // more whatever came before.
    const int checks = http.countOf("GET", "/desktop/vell-latest.json");
    row->button()->click();
    ASSERT_TRUE(waitUntil([&] { return http.countOf("GET", "/desktop/vell-latest.json") == checks + 1; }));
}

// ---- Feedback --------------------------------------------------------------------------------

TEST(FeedbackTables, CategoriesAndStars) {
    // The values go to the service and the labels are shown, so both the texts and their order are
    // fixed here.
    QStringList values, labels;
    for (const FeedbackCategory& c : feedbackCategories()) {
        values << c.value;
        labels << c.label;
    }
    EXPECT_EQ(values, (QStringList{"idea", "bug", "audio", "other"}));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("پیشنهاد"), QStringLiteral("باگ"), QStringLiteral("مشکل صدا"), QStringLiteral("سایر")}));
    // The arguments are the current rating and the tapped star. Tapping star 3 at rating 3 clears
    // it to 0, while tapping star 5 moves it to 5.
    EXPECT_EQ(ratingAfterTap(0, 3), 3);
    EXPECT_EQ(ratingAfterTap(3, 3), 0);
    EXPECT_EQ(ratingAfterTap(3, 5), 5);
}

class FeedbackSectionTest : public test::SettingsTest {
protected:
    void SetUp() override {
        test::SettingsTest::SetUp();
        // The handler reads `reply` when a request comes in, not when it is registered, so a test
        // can replace the reply after SetUp. It adds to both vectors for each request, so an index
        // means the same request in each.
        http.on("POST", "/vell/feedback", [this](const test::RecordedRequest& r) {
            bodies.push_back(r.json().toObject());
            authorized.push_back(!r.header("authorization").isEmpty());
            return reply;
        });
    }
    FeedbackSection* section() {
        SettingsDialog* d = open(6);
        return d ? qobject_cast<FeedbackSection*>(d->sectionWidget()) : nullptr;
    }
    // Replaces the whole text instead of appending, so calls in a row do not build on each other;
    // an empty text clears the field.
    void type(FeedbackSection* s, const QString& text) {
        s->textArea()->input()->selectAll();
        s->textArea()->input()->insertPlainText(text);
        drainEvents();
    }
    ScriptedReply reply = ScriptedReply::json(201, QJsonObject{{"ok", true}});
    std::vector<QJsonObject> bodies;
    std::vector<bool> authorized;
};

TEST_F(FeedbackSectionTest, TooShortTextsAreNotSent) {
    FeedbackSection* s = section();
    ASSERT_NE(s, nullptr);
    // The length is taken without the outer spaces: "   ab   " has eight characters but counts as
    // two. Three are enough, as the test that sends "abc" shows.
    for (const QString& text : {QStringLiteral("ab"), QStringLiteral("   ab   "), QString()}) {
        type(s, text);
        s->sendButton()->click();
        drainEvents();
    }
    EXPECT_TRUE(bodies.empty());
    // The send is dropped silently, without an error toast.
    EXPECT_EQ(toastText(), QString());
}

TEST_F(FeedbackSectionTest, SendsTheBodyAndClearsTextAndStarsButNotTheCategory) {
    signIn();
    FeedbackSection* s = section();
    // Stars are indexed from zero, so index 2 gives the rating 3 expected in the body.
    s->stars()[2]->click();
    dialog()->feedback().setCategory(QStringLiteral("audio"));
    type(s, QStringLiteral("  صدا قطع می‌شود  "));
    s->sendButton()->click();
    // The body is recorded when the request arrives, before the reply is handled. Waiting for
    // isSending to end as well makes sure the toast and the cleared form are there to check.
    ASSERT_TRUE(waitUntil([&] { return bodies.size() == 1 && !dialog()->feedback().isSending(); }));
    // The whole object is compared, so an extra or missing key fails too. The message arrives
    // without its outer spaces.
    EXPECT_EQ(bodies[0], (QJsonObject{{"message", QStringLiteral("صدا قطع می‌شود")},
                                      {"rating", 3},
                                      {"category", "audio"},
                                      {"deviceId", app->settings().deviceId()},
                                      {"version", "0.3.1"}}));
    EXPECT_TRUE(authorized[0]);
    EXPECT_EQ(toastText(), QStringLiteral("ممنون! بازخوردت ثبت شد"));
    EXPECT_EQ(s->textArea()->text(), QString());
    EXPECT_EQ(dialog()->feedback().rating(), 0);
    // If the first star is empty, no rating is shown, since a rating fills the stars from the
    // first one up.
    EXPECT_FALSE(s->stars()[0]->isFilled());
    EXPECT_EQ(s->categories()->value(), QStringLiteral("audio"));
}

TEST_F(FeedbackSectionTest, TheSameStarAgainSendsNoRatingAndSignedOutNoToken) {
    FeedbackSection* s = section();
    s->stars()[2]->click();
    EXPECT_TRUE(s->stars()[2]->isFilled());
    EXPECT_FALSE(s->stars()[3]->isFilled());
    // The second tap on star 3 takes the rating back to 0, and a zero rating is left out of the
    // body instead of being sent as 0.
    s->stars()[2]->click();
    EXPECT_FALSE(s->stars()[0]->isFilled());
    type(s, QStringLiteral("abc"));
    s->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bodies.size() == 1; }));
    EXPECT_FALSE(bodies[0].contains("rating"));
    EXPECT_EQ(bodies[0].value("category"), QStringLiteral("idea"));
    // There was no signIn() here: feedback can be sent signed out, and then carries no
    // authorization header.
    EXPECT_FALSE(authorized[0]);
}

TEST_F(FeedbackSectionTest, ARefusalKeepsTheFormForAnotherTry) {
    // The service's own message becomes the toast, so the expected toast text below is the same
    // string.
    reply = ScriptedReply::json(400, QJsonObject{{"message", "متن بازخورد معتبر نیست"}});
    FeedbackSection* s = section();
    s->stars()[4]->click();
    type(s, QStringLiteral("نظر من"));
    s->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bodies.size() == 1 && !dialog()->feedback().isSending(); }));
    EXPECT_EQ(toastText(), QStringLiteral("متن بازخورد معتبر نیست"));
    EXPECT_EQ(s->textArea()->text(), QStringLiteral("نظر من"));
    EXPECT_EQ(dialog()->feedback().rating(), 5);
    // The button has its click action back, so the user can send the kept text again.
    EXPECT_TRUE(s->sendButton()->hasClickedCallback());
}

// The form's state belongs to the dialog, not to the section widget: it lasts through a change of
// section and ends with the dialog.
TEST_F(FeedbackSectionTest, TheFormSurvivesSwitchingSectionsAndAReopeningStartsEmpty) {
    FeedbackSection* s = section();
    s->stars()[1]->click();
    type(s, QStringLiteral("یادداشت"));
    dialog()->setSection(0);
    dialog()->setSection(6);
    // The widget is looked up again because the old pointer belongs to the section as it was
    // before the switch.
    s = qobject_cast<FeedbackSection*>(dialog()->sectionWidget());
    EXPECT_EQ(s->textArea()->text(), QStringLiteral("یادداشت"));
    EXPECT_TRUE(s->stars()[1]->isFilled());
    closeDialog();
    // Opens a second dialog, whose form must start with empty text, no stars and the first
    // category.
    s = section();
    EXPECT_EQ(s->textArea()->text(), QString());
    EXPECT_EQ(dialog()->feedback().rating(), 0);
    EXPECT_EQ(dialog()->feedback().category(), QStringLiteral("idea"));
}

TEST_F(FeedbackSectionTest, ARequestRunningWhenTheDialogClosesCompletesWithoutTouchingIt) {
    // The delay leaves time to close the dialog between the request's arrival and its reply.
    reply = ScriptedReply::json(201, QJsonObject{{"ok", true}}).after(std::chrono::milliseconds(250));
    FeedbackSection* s = section();
    type(s, QStringLiteral("دیر می‌رسد"));
    s->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bodies.size() == 1; }));
    closeDialog();
    ASSERT_TRUE(waitUntil([&] { return http.requests().size() > 0 && !dialog(); }));
    test::pumpEventsOnce();
    // Longer than the reply's 250 ms delay, so the reply comes in while events still run and after
    // the dialog is gone. A success toast here would mean that the finished request still acted
    // for the closed dialog.
    QTest::qWait(400);
    drainEvents();
    EXPECT_EQ(toastText(), QString());
}

// ---- Appearance -------------------------------------------------------------------------------

class AppearanceSectionTest : public test::SettingsTest {};

// The expected order is built from the palette tables, so a new palette needs no change here but
// must get exactly one tile.
TEST_F(AppearanceSectionTest, EveryThemeOnceStillOnesFirstAndATapMovesTheSelection) {
    SettingsDialog* d = open(4);
    auto* s = qobject_cast<AppearanceSection*>(d->sectionWidget());
    ASSERT_NE(s, nullptr);
    std::vector<ThemeId> listed;
    for (ThemeTile* t : s->stillTiles()) listed.push_back(t->theme());
    for (ThemeTile* t : s->animatedTiles()) listed.push_back(t->theme());
    std::vector<ThemeId> expected;
    for (const LumvanePalette& p : allPalettes()) {
        if (!p.animated) expected.push_back(p.id);
    }
    for (const LumvanePalette& p : animatedPalettes()) expected.push_back(p.id);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(s->animatedTiles().size(), animatedPalettes().size());

    ThemeTile* other = s->stillTiles()[1];
    // With no theme chosen yet, the first still tile is the selected one.
    EXPECT_TRUE(s->stillTiles()[0]->isSelected());
    EXPECT_FALSE(other->isSelected());
    other->click();
    drainEvents();
    EXPECT_TRUE(other->isSelected());
    EXPECT_FALSE(s->stillTiles()[0]->isSelected());
    // A tap stores two things: the theme's name and a flag that the user chose it. A missing key
    // turns into an empty value here, so the check fails instead of reading an empty optional.
    EXPECT_EQ(host->preferences.value(QStringLiteral("lumvane.theme")).value_or(QVariant()).toString(), themeIdName(other->theme()));
    EXPECT_TRUE(host->preferences.value(QStringLiteral("lumvane.themeChosen")).value_or(QVariant()).toBool());
}

// Each tile is judged by whether its palette has a cover picture, and must then follow one of two
// layouts.
TEST_F(AppearanceSectionTest, ACoverPictureMakesATallerStripWithTheDotsAtItsBottom) {
    SettingsDialog* d = open(4);
    auto* s = qobject_cast<AppearanceSection*>(d->sectionWidget());
    std::vector<ThemeTile*> all = s->stillTiles();
    all.insert(all.end(), s->animatedTiles().begin(), s->animatedTiles().end());
    bool sawCover = false, sawPlain = false;
    for (ThemeTile* tile : all) {
        const bool cover = paletteFor(tile->theme()).coverAsset.has_value();
        const QRectF strip = tile->stripRect();
        const double dotsY = tile->dotCentres()[0].y();
        if (cover) {
            sawCover = true;
            EXPECT_TRUE(tile->showsCover());
            EXPECT_EQ(strip.height(), st::themeTile.coverStripHeight);
            // The centre of the dots lies half a dot above their lower edge, which itself keeps
            // the dotBottom distance from the strip's bottom.
            EXPECT_DOUBLE_EQ(dotsY, strip.bottom() - st::themeTile.dotBottom - st::themeTile.dotSize / 2);
        } else {
            sawPlain = true;
            EXPECT_EQ(strip.height(), st::themeTile.stripHeight);
            EXPECT_DOUBLE_EQ(dotsY, strip.center().y());
        }
    }
    // Both kinds must have come up; otherwise the loop could pass without ever checking one of the
    // two layouts.
    EXPECT_TRUE(sawPlain);
    EXPECT_TRUE(sawCover);
}

}  // namespace
}  // namespace vell
