// Channel settings over the development service, opened from the home screen's channel menu:
// a rename reaches the rail, a dragged room's order reaches the service, a room is added through
// the room editor, a banned member is listed and let back, and the deletion goes through the kit's confirmation and leaves the rail.
#include "features/channel/channel_settings_dialog.h"
#include "features/channel/room_editor_dialog.h"

#include "ui/buttons.h"
#include "ui/chips.h"
#include "ui/confirm_dialog.h"
#include "ui/fields.h"
#include "ui/kit.h"
#include "ui/overlay_host.h"

#include "home_frame.h"
#include "service_user.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

namespace vell {
namespace {

using test::HomeFrame;
using test::waitUntil;

using ChannelSettingsEndToEnd = test::DevserviceTest;

// The open modal's content of type T, or none.
template <typename T>
T* openDialog(QWidget* window) {
    for (QWidget* entry : OverlayHost::of(window)->entries(OverlayLayer::dialogs)) {
        auto* modal = qobject_cast<ModalHost*>(entry);
        if (!modal || modal->isClosed()) continue;
        if (T* found = modal->findChild<T*>()) return found;
    }
    return nullptr;
}

QStringList serviceRoomIds(HomeFrame& frame, const QString& channelId) {
    const auto token = test::runTask(frame.app->session().validAccessToken());
    QStringList ids;
    for (const ChannelRoom& room : test::runTask(frame.app->api().fetchChannel(*token, channelId)).rooms) ids << room.id;
    return ids;
}

TEST_F(ChannelSettingsEndToEnd, OwnerRenamesReordersUnbansAndDeletesFromTheChannelMenu) {
    HomeFrame arash(ports);
    arash.signIn(QStringLiteral("09120000001"));
    HomeFrame kaveh(ports, QStringLiteral("localhost"));
    kaveh.signIn(QStringLiteral("09120000003"));
    VellHome& home = arash.open();

    arash.answers.names.push_back(QStringLiteral("تنظیمات آزمایشی"));
    test::runTask(home.createChannel());
    ASSERT_TRUE(waitUntil([&] {
        return arash.model().detail() && arash.model().detail()->channel.name == QStringLiteral("تنظیمات آزمایشی");
    }));
    const VoiceChannel channel = arash.model().detail()->channel;
    const auto token = test::runTask(arash.app->session().validAccessToken());
    test::runTask(arash.app->api().createRoom(*token, channel.id, QStringLiteral("دوم"), {}, RoomKind::voice));
    test::runTask(arash.app->api().createRoom(*token, channel.id, QStringLiteral("سوم"), QStringLiteral("🎧"), RoomKind::text, true));
    const auto kavehToken = test::runTask(kaveh.app->session().validAccessToken());
    test::runTask(kaveh.app->api().joinByInvite(*kavehToken, channel.inviteCode));
    test::runTask(arash.app->api().banMember(*token, channel.id, kaveh.myId()));
    ASSERT_TRUE(waitUntil([&] { return arash.model().detail() && arash.model().detail()->rooms.size() == 3; }));
    const QStringList before = serviceRoomIds(arash, channel.id);

    // The channel menu's entry opens the dialog with the home screen's detail.
    spawn(home.onChannelMenu(QStringLiteral("settings")), "test: settings");
    ChannelSettingsDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<ChannelSettingsDialog>(&arash.host)) != nullptr; }));
    QPointer<ChannelSettingsDialog> alive(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->bans().has_value(); }));
    EXPECT_EQ(dialog->bannedNames(), QStringList{QStringLiteral("کاوه")});
    EXPECT_EQ(dialog->rooms().size(), 3u);

    // Rename: the service and the rail follow.
    dialog->nameField()->setText(QStringLiteral("  نام نو  "));
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return Toast::current() && Toast::current()->message() == "تغییرات کانال ذخیره شد"; }));
    EXPECT_TRUE(waitUntil([&] {
        for (const VoiceChannel& c : arash.model().channels()) {
            if (c.id == channel.id) return c.name == QStringLiteral("نام نو");
        }
        return false;
    })) << "the home screen reloads after the change";

    // Drag the first room below the last by its handle.
    PaintedList* list = dialog->roomList();
    dialog->scrollArea()->ensureWidgetVisible(list);
    test::drainEvents();
    const QRect first = list->rowRect(before[0]);
    const QRect last = list->rowRect(before[2]);
    const double handle = SettingsRoomRows::partsFor(dialog->rooms()[0], first.width()).handle.center().x();
    const QPoint grab(first.right() - int(handle), first.center().y());
    QTest::mousePress(list, Qt::LeftButton, {}, grab);
    for (int y = grab.y(); y <= last.bottom() - 4; y += 6) QTest::mouseMove(list, QPoint(grab.x(), y));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(grab.x(), last.bottom() - 4));
    const QStringList after{before[1], before[2], before[0]};
    EXPECT_TRUE(waitUntil([&] { return serviceRoomIds(arash, channel.id) == after; }));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));

    // A new room through the room editor: it lands at the end, in the service too.
    dialog->addRoomButton()->click();
    RoomEditorDialog* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = openDialog<RoomEditorDialog>(&arash.host)) != nullptr; }));
    editor->nameField()->setText(QStringLiteral("روم تازه"));
    editor->kindChip(RoomKind::text)->click();
    editor->submitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->rooms().size() == 4 && !dialog->isBusy(); }));
    EXPECT_EQ(dialog->rooms().back().name, QStringLiteral("روم تازه"));
    EXPECT_EQ(dialog->rooms().back().kind, RoomKind::text);
    EXPECT_EQ(serviceRoomIds(arash, channel.id).size(), 4);

    // Let the banned member back.
    ASSERT_EQ(dialog->unbanButtons().size(), 1u);
    dialog->unbanButtons()[0]->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->bans() && dialog->bans()->empty(); }));
    EXPECT_TRUE(test::runTask(arash.app->api().fetchBans(*token, channel.id)).empty());
    EXPECT_EQ(Toast::current()->message(), QStringLiteral("«کاوه» از فهرست بن درآمد"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));

    // Delete through the kit's confirmation: the dialog closes and the rail lets the channel go.
    dialog->deleteButton()->click();
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = openDialog<ConfirmDialog>(&arash.host)) != nullptr; }));
    confirm->buttons().back()->click();
    EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return !arash.hasChannel(channel.id); }));
}

}  // namespace
}  // namespace vell
