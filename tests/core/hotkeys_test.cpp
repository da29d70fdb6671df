#include "core/hotkeys.h"

#include "support/fake_key_state.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vell {
namespace {

TEST(HotkeyTest, ParseTable) {
    struct Case {
        std::optional<QString> text;
        std::optional<Hotkey> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("112:1"), Hotkey{112, 1}},
        {QStringLiteral("4:0"), Hotkey{4, 0}},
        {QStringLiteral("254:15"), Hotkey{254, 15}},
        {QStringLiteral("1:2:3"), std::nullopt},
        {QStringLiteral("112"), std::nullopt},
        {QStringLiteral("0:0"), std::nullopt},
        {QStringLiteral("255:0"), std::nullopt},
        {QStringLiteral("65:16"), std::nullopt},
        {QStringLiteral("65:-1"), std::nullopt},
        {QStringLiteral("F1:1"), std::nullopt},
        {QStringLiteral("65:"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hotkey::parse(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
    EXPECT_EQ(Hotkey::parse(Hotkey{191, 6}.encode()), (Hotkey{191, 6}));
}

TEST(HotkeyTest, LabelTable) {
    struct Case {
        Hotkey hotkey;
        const char16_t* label;
    };
    const Case cases[] = {
        {{112, 1}, u"Ctrl + F1"},     {{65, 0}, u"A"},           {{96, 0}, u"Num 0"},
        {{250, 0}, u"Key 250"},       {{135, 0}, u"F24"},        {{48, 0}, u"0"},
        {{105, 0}, u"Num 9"},         {{4, 0}, u"Mouse Middle"}, {{37, 2}, u"Shift + ←"},
        {{220, 15}, u"Ctrl + Shift + Alt + Win + \\"},           {{162, 0}, u"Left Ctrl"},
        {{32, 4}, u"Alt + Space"},    {{222, 8}, u"Win + '"},    {{3, 0}, u"Key 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hotkey.label(), QString::fromUtf16(c.label)) << c.hotkey.keyCode;
}

TEST(HotkeyTest, IsDownNeedsTheKeyAndEveryRequiredModifier) {
    test::FakeKeyState keys;
    const Hotkey ctrlF1{112, Hotkey::ctrl};
    EXPECT_FALSE(ctrlF1.isDown(keys));
    keys.press({112});
    EXPECT_FALSE(ctrlF1.isDown(keys));
    keys.press({17, 16});  // an extra Shift does not matter
    EXPECT_TRUE(ctrlF1.isDown(keys));

    const Hotkey winA{65, Hotkey::win};
    keys.press({65});
    EXPECT_FALSE(winA.isDown(keys));
    keys.press({92});
    EXPECT_TRUE(winA.isDown(keys));
    keys.release({92});
    keys.press({91});
    EXPECT_TRUE(winA.isDown(keys));
    EXPECT_FALSE((Hotkey{65, Hotkey::alt | Hotkey::win}).isDown(keys));
}

struct HotkeyServiceFixture : ::testing::Test {
    test::FakeKeyState keys;
    test::ManualClock clock;
    HotkeyService service{keys, clock};
    std::vector<std::pair<HotkeyAction, bool>> edges;

    void SetUp() override {
        service.callback = [this](HotkeyAction action, bool down) { edges.emplace_back(action, down); };
    }
    void poll() { clock.advance(HotkeyService::pollInterval); }
};

TEST_F(HotkeyServiceFixture, EdgeTimeline) {
    service.bind(HotkeyAction::pushToTalk, Hotkey{112, Hotkey::ctrl});
    service.bind(HotkeyAction::toggleMute, Hotkey{77, 0});
    keys.press({17, 112});  // held before polling starts
    service.startPolling();
    EXPECT_TRUE(service.isPolling());
    EXPECT_TRUE(edges.empty());

    poll();  // the held key is a press at the first tick
    EXPECT_EQ(edges, (decltype(edges){{HotkeyAction::pushToTalk, true}}));
    poll();  // nothing changed
    EXPECT_EQ(edges.size(), 1u);

    keys.release({17});  // the modifier goes while the key stays down
    keys.press({77});
    poll();
    EXPECT_EQ(edges, (decltype(edges){{HotkeyAction::pushToTalk, true},
                                      {HotkeyAction::pushToTalk, false},
                                      {HotkeyAction::toggleMute, true}}));
    EXPECT_EQ(keys.refreshes, 3);

    // A press and release between two ticks goes unseen.
    edges.clear();
    keys.release({77});
    keys.press({77});
    poll();
    EXPECT_TRUE(edges.empty());

    service.stop();  // releases what is held, and only that
    EXPECT_EQ(edges, (decltype(edges){{HotkeyAction::toggleMute, false}}));
    EXPECT_FALSE(service.isPolling());
    poll();
    EXPECT_EQ(edges.size(), 1u);
}

// While suspended nothing is reported, and no release is ever reported without its press.
TEST_F(HotkeyServiceFixture, SuspendedTracksButReportsNothing) {
    using Edges = decltype(edges);
    const struct {
        const char* name;
        bool pressSuspended;    // the press falls in the suspension, else before it
        bool releaseSuspended;  // the release falls in the suspension, else after it
        Edges expected;
    } cases[] = {
        {"both while suspended", true, true, {}},
        {"pressed while suspended, released after", true, false, {}},
        {"pressed before, released while suspended", false, true,
         {{HotkeyAction::toggleDeafen, true}, {HotkeyAction::toggleDeafen, false}}},
    };
    service.bind(HotkeyAction::toggleDeafen, Hotkey{68, 0});
    service.startPolling();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edges.clear();
        service.suspended = c.pressSuspended;
        keys.press({68});
        poll();
        EXPECT_TRUE(service.isHeld(HotkeyAction::toggleDeafen));
        service.suspended = true;
        poll();
        if (c.releaseSuspended) {
            keys.release({68});
            poll();
            EXPECT_FALSE(service.isHeld(HotkeyAction::toggleDeafen));
        }
        service.suspended = false;
        poll();  // a key still held is not a new press
        keys.release({68});
        poll();
        poll();
        EXPECT_EQ(edges, c.expected);
    }
    // Stopping releases only what was reported as pressed.
    edges.clear();
    service.suspended = true;
    keys.press({68});
    poll();
    service.suspended = false;
    service.stop();
    EXPECT_TRUE(edges.empty());
}

TEST_F(HotkeyServiceFixture, StartPollingNeedsABindingAndStartsOnce) {
    service.startPolling();
    EXPECT_FALSE(service.isPolling());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    service.bind(HotkeyAction::leaveCall, Hotkey{76, 0});
    service.startPolling();
    service.startPolling();
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(HotkeyServiceFixture, CallbackThatRebindsOrStopsKeepsEveryEdge) {
    service.bind(HotkeyAction::pushToTalk, Hotkey{80, 0});
    service.bind(HotkeyAction::toggleMute, Hotkey{77, 0});
    service.bind(HotkeyAction::leaveCall, Hotkey{76, 0});
    // The hub rebuilds the bindings on every change of the call, here from inside the callback,
    // dropping push-to-talk and moving mute to another key.
    service.callback = [this](HotkeyAction action, bool down) {
        edges.emplace_back(action, down);
        if (action == HotkeyAction::pushToTalk && down) {
            service.clearBindings();
            service.bind(HotkeyAction::toggleMute, Hotkey{78, 0});
            service.bind(HotkeyAction::leaveCall, Hotkey{76, 0});
        }
    };
    service.startPolling();
    keys.press({80, 77, 76, 78});
    poll();
    // Mute's old key is skipped, leave is still reported, and push-to-talk, held but no
    // longer bound, is released in the same tick.
    EXPECT_EQ(edges, (decltype(edges){{HotkeyAction::pushToTalk, true},
                                      {HotkeyAction::leaveCall, true},
                                      {HotkeyAction::pushToTalk, false}}));
    poll();  // the next tick reports mute on its new key
    EXPECT_EQ(edges.back(), std::make_pair(HotkeyAction::toggleMute, true));
    EXPECT_EQ(edges.size(), 4u);

    // Leaving the call stops the service from inside the callback: the tick ends there.
    edges.clear();
    keys.held.clear();
    service.callback = [this](HotkeyAction action, bool down) {
        edges.emplace_back(action, down);
        if (action == HotkeyAction::toggleMute && !down) service.stop();
    };
    poll();
    EXPECT_EQ(edges, (decltype(edges){{HotkeyAction::toggleMute, false}, {HotkeyAction::leaveCall, false}}));
    EXPECT_FALSE(service.isPolling());
    EXPECT_FALSE(service.isHeld(HotkeyAction::leaveCall));
}

TEST(HotkeyAvailability, ReasonComesFromTheKeyState) {
    test::FakeKeyState keys;
    test::ManualClock clock;
    HotkeyService service(keys, clock);
    EXPECT_EQ(service.unavailableReason(), std::nullopt);
    keys.reason = hotkeysUnavailableText();
    EXPECT_EQ(service.unavailableReason(), hotkeysUnavailableText());
}

}  // namespace
}  // namespace vell
