/*
 * Checks the dialog that creates or edits a channel room, from its fixed tables to the value it
 * hands back. The table tests pin the emoji list and the wire names, labels and explanations of
 * the room kinds, which the later tests then use as their reference. The dialog tests open an
 * editor with or without a room, work it through real clicks and keys, and read the fixture's
 * answer once the dialog closes. That answer separates three outcomes: still open, closed without
 * a result, and closed with an edit. The last tests look at painted pixels and save pictures per
 * theme and size.
 */
#include "features/channel/room_editor_dialog.h"

#include "ui/chips.h"
#include "ui/emoji_grid.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"
#include "ui/toggles.h"

#include "features/channel/dialog_fixture.h"

#include <QLineEdit>

namespace vell {
namespace {

using Answer = std::optional<RoomEdit>;

class RoomEditorTest : public test::DialogTest {
protected:
    // Without a room the dialog opens for creating one; with a room it opens filled in for
    // editing.
    RoomEditorDialog* openEditor(std::optional<ChannelRoom> room = std::nullopt) {
        return open<RoomEditorDialog>(showRoomEditorDialog(host.get(), std::move(room)), answer);
    }
    // Two levels of optional: the outer one is empty while the dialog is open, the inner one is
    // empty when it closed without submitting. Cancelling therefore leaves a set outer value that
    // holds nullopt.
    std::optional<Answer> answer;
};

// Differs from the defaults of a new room in every field the editor shows (voice instead of both,
// private instead of open, an emoji and a name), so a field that was not loaded stands out.
ChannelRoom sampleRoom() {
    ChannelRoom room;
    room.id = QStringLiteral("r1");
    room.name = QStringLiteral("رنکد");
    room.emoji = QStringLiteral("🔥");
    room.kind = RoomKind::voice;
    room.isPrivate = true;
    return room;
}

TEST(RoomEditorTables, TheFortyEightEmojiInOrder) {
    // Written as characters here and as code points in the editor: a slip in either shows.
    const QString expected = QStringLiteral(
        "🎮 🕹️ 🎧 🎤 💬 📢 🔥 ⚔️ 🛡️ 🏆 👑 🎯 🚀 ⚡ 🌙 ☀️ 🍕 ☕ 🎵 📚 💻 🧠 😎 🤝 👾 🐉 🦊 🐺 🏁 🏎️ ⚽ 🏀 "
        "🎲 ♟️ 🧩 🎬 📷 🎨 🛠️ 💡 🔒 ⭐ ❤️ 💜 🌈 🌊 🍀 🧊");
    EXPECT_EQ(roomEmojis(), expected.split(QLatin1Char(' ')));
    // An ASSERT, because the lines below index up to 42 and would read past the end of a shorter
    // list.
    ASSERT_EQ(roomEmojis().size(), 48);
    // The entries that ask for the emoji presentation carry U+FE0F, the others do not.
    EXPECT_EQ(roomEmojis()[1].toUcs4(), (QList<uint>{0x1F579, 0xFE0F}));
    EXPECT_EQ(roomEmojis()[13].toUcs4(), (QList<uint>{0x26A1}));
    // Index 42 is the red heart: U+2764 alone is a text character, so the entry needs the selector
    // after it.
    EXPECT_EQ(roomEmojis()[42].toUcs4(), (QList<uint>{0x2764, 0xFE0F}));
}

TEST(RoomEditorTables, KindsLabelsAndExplanations) {
    struct Row {
        RoomKind kind;
        const char* wire;
        QString label;
        QString explanation;
    };
    const Row rows[] = {
        {RoomKind::voice, "VOICE", QStringLiteral("فقط صوتی"), QStringLiteral("فقط تماس صوتی؛ پیام متنی ندارد.")},
        {RoomKind::text, "TEXT", QStringLiteral("فقط متنی"), QStringLiteral("فقط چت؛ کسی نمی‌تواند وارد تماس صوتی شود.")},
        {RoomKind::both, "BOTH", QStringLiteral("صوتی و متنی"), QStringLiteral("هم تماس صوتی دارد هم چت متنی.")},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(roomKindWire(row.kind), QLatin1String(row.wire));
        EXPECT_EQ(roomKindLabel(row.kind), row.label);
        EXPECT_EQ(roomKindExplanation(row.kind), row.explanation);
        // The wire name is streamed so that a failure tells which row of the table lacks an icon.
        EXPECT_TRUE(hasIcon(roomKindIcon(row.kind))) << row.wire;
    }
    // The chips come in this order.
    EXPECT_EQ(std::vector<RoomKind>(std::begin(allRoomKinds), std::end(allRoomKinds)),
              (std::vector<RoomKind>{RoomKind::voice, RoomKind::text, RoomKind::both}));
}

TEST_F(RoomEditorTest, OpensEmptyForANewRoomAndFilledForAnExistingOne) {
    RoomEditorDialog* fresh = openEditor();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->title(), QStringLiteral("ساخت روم جدید"));
    EXPECT_EQ(fresh->submitButton()->label(), QStringLiteral("ساخت"));
    EXPECT_EQ(QApplication::focusWidget(), fresh->nameField()->input());
    EXPECT_EQ(fresh->nameField()->text(), QString());
    EXPECT_EQ(fresh->emojiField()->text(), QString());
    EXPECT_EQ(fresh->kind(), RoomKind::both);
    EXPECT_TRUE(fresh->kindChip(RoomKind::both)->isChecked());
    EXPECT_FALSE(fresh->kindChip(RoomKind::voice)->isChecked());
    EXPECT_FALSE(fresh->privateBox()->toggle()->isChecked());
    EXPECT_EQ(fresh->privateBox()->lockIcon(), QStringLiteral("lock_open"));
    EXPECT_FALSE(fresh->clearEmojiButton()->isVisible());
    // -1 stands for no highlighted tile; valid indices run from 0 to 47.
    EXPECT_EQ(fresh->emojiGrid()->currentIndex(), -1);
    EXPECT_EQ(fresh->nameField()->counterText(), QStringLiteral("۰/۶۰"));
    fresh->dismiss();
    test::deleteLater();

    RoomEditorDialog* edit = openEditor(sampleRoom());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), QStringLiteral("ویرایش روم"));
    EXPECT_EQ(edit->submitButton()->label(), QStringLiteral("ذخیره"));
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("رنکد"));
    EXPECT_EQ(edit->emojiField()->text(), QStringLiteral("🔥"));
    EXPECT_EQ(edit->kind(), RoomKind::voice);
    EXPECT_TRUE(edit->kindChip(RoomKind::voice)->isChecked());
    EXPECT_FALSE(edit->kindChip(RoomKind::both)->isChecked());
    EXPECT_EQ(edit->explanation()->text(), roomKindExplanation(RoomKind::voice));
    EXPECT_TRUE(edit->privateBox()->toggle()->isChecked());
    EXPECT_EQ(edit->privateBox()->lockIcon(), QStringLiteral("lock"));
    EXPECT_EQ(edit->privateBox()->fillColor(), scaleAlpha(QColor(0xFFFBBF24), 0.08));
    EXPECT_EQ(edit->privateBox()->borderColor(), scaleAlpha(QColor(0xFFFBBF24), 0.5));
    EXPECT_TRUE(edit->clearEmojiButton()->isVisible());
    // The fire emoji is entry 6 of the table, so the index is looked up there and not written as a
    // number that would break if the table changed.
    EXPECT_EQ(edit->emojiGrid()->currentIndex(), int(roomEmojis().indexOf(QStringLiteral("🔥"))));
    edit->dismiss();
    test::deleteLater();

    // A room without an emoji: the hint shows, no clear button, no tile highlighted.
    ChannelRoom plain = sampleRoom();
    plain.emoji.reset();
    RoomEditorDialog* noEmoji = openEditor(plain);
    ASSERT_NE(noEmoji, nullptr);
    EXPECT_EQ(noEmoji->emojiField()->text(), QString());
    EXPECT_FALSE(noEmoji->clearEmojiButton()->isVisible());
    EXPECT_EQ(noEmoji->emojiGrid()->currentIndex(), -1);
}

TEST_F(RoomEditorTest, SubmitsWhatWasChosenOrNothing) {
    struct Case {
        const char* what;
        std::optional<ChannelRoom> room;
        std::function<void(RoomEditorDialog*)> act;
        Answer expected;
    };
    // Taking the base class lets one helper click the submit button, a kind chip, the private row
    // and its switch alike.
    const auto click = [](AbstractButton* b) { b->click(); };
    const Case cases[] = {
        {"a new room, name trimmed, defaults kept", std::nullopt,
         [&](RoomEditorDialog* d) {
             // Only the ends are trimmed: the two spaces between the words are still there in the
             // expected name.
             d->nameField()->setText(QStringLiteral("  لابی  اصلی "));
             click(d->submitButton());
         },
         RoomEdit{.name = QStringLiteral("لابی  اصلی"), .isPrivate = false, .emoji = QString(), .kind = RoomKind::both}},
        {"kind, private by the row, a grid emoji, Enter", std::nullopt,
         [&](RoomEditorDialog* d) {
             test::typeText(d->nameField()->input(), QStringLiteral("چت"));
             click(d->kindChip(RoomKind::text));
             // A click anywhere on the row flips the switch inside it, here from off to on.
             click(d->privateBox());
             // Tile 2 is the headphones entry. The rectangle comes from the grid itself, so the
             // click lands right whatever the layout direction or tile size.
             const QRectF tile = d->emojiGrid()->tileRect(2);
             QTest::mouseClick(d->emojiGrid(), Qt::LeftButton, {}, tile.center().toPoint());
             QTest::keyClick(d->nameField()->input(), Qt::Key_Return);
         },
         RoomEdit{.name = QStringLiteral("چت"), .isPrivate = true, .emoji = QStringLiteral("🎧"), .kind = RoomKind::text}},
        {"a typed emoji with spaces comes back trimmed", std::nullopt,
         [&](RoomEditorDialog* d) {
             d->nameField()->setText(QStringLiteral("روم"));
             d->emojiField()->setText(QStringLiteral(" 🦄 "));
             click(d->submitButton());
         },
         RoomEdit{.name = QStringLiteral("روم"), .isPrivate = false, .emoji = QStringLiteral("🦄"), .kind = RoomKind::both}},
        {"the switch itself turns private off on an existing room; the emoji cleared", sampleRoom(),
         [&](RoomEditorDialog* d) {
             // Clicks the inner switch, not the row. It must flip once, from on to off; if the row
             // reacted to the same click as well, the room would end up private again.
             click(d->privateBox()->toggle());
             click(d->clearEmojiButton());
             click(d->submitButton());
         },
         RoomEdit{.name = QStringLiteral("رنکد"), .isPrivate = false, .emoji = QString(), .kind = RoomKind::voice}},
        {"انصراف", sampleRoom(), [&](RoomEditorDialog* d) { click(d->buttons().front()); }, std::nullopt},
        {"a tap on the barrier", std::nullopt,
         [&](RoomEditorDialog* d) {
             d->nameField()->setText(QStringLiteral("روم"));
             test::tapBarrier(d);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomEditorDialog* dialog = openEditor(c.room);
        ASSERT_NE(dialog, nullptr);
        c.act(dialog);
        ASSERT_TRUE(answer.has_value());
        // One star removes the outer level only, so a case that expects nullopt is compared with
        // the inner, cancelled value.
        EXPECT_EQ(*answer, c.expected);
        test::deleteLater();
    }
}

TEST_F(RoomEditorTest, ANameOfSpacesKeepsTheDialogOpen) {
    RoomEditorDialog* dialog = openEditor();
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("    "));
    dialog->submitButton()->click();
    // Enter in the name field submits like the button, so both ways have to refuse a name that is
    // blank after trimming.
    QTest::keyClick(dialog->nameField()->input(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // The outer optional is still empty: the dialog has not answered at all, which is not the same
    // as being cancelled.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(dialog->isOpen());
    // Then a real name goes through.
    dialog->nameField()->setText(QStringLiteral("روم"));
    dialog->submitButton()->click();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->name, QStringLiteral("روم"));
}

TEST_F(RoomEditorTest, KindChipsKeepExactlyOneChosenAndExplainIt) {
    RoomEditorDialog* dialog = openEditor();
    ASSERT_NE(dialog, nullptr);
    // Voice is listed twice on purpose: clicking the chip that is already chosen must leave it
    // checked and not switch it off.
    for (RoomKind kind : {RoomKind::voice, RoomKind::voice, RoomKind::text, RoomKind::both}) {
        dialog->kindChip(kind)->click();
        EXPECT_EQ(dialog->kind(), kind);
        for (RoomKind other : allRoomKinds) EXPECT_EQ(dialog->kindChip(other)->isChecked(), other == kind);
        EXPECT_EQ(dialog->explanation()->text(), roomKindExplanation(kind));
    }
}

TEST_F(RoomEditorTest, TheGridHighlightsOnlyAnExactMatch) {
    RoomEditorDialog* dialog = openEditor();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        QString text;
        int tile;
        bool clearShown;
    };
    const Case cases[] = {
        {QStringLiteral("🦄"), -1, true},                 // not one of the 48
        {QStringLiteral("🧊"), 47, true},
        {QStringLiteral("🧊 "), -1, true},                // exact comparison
        {QStringLiteral("⚔"), -1, true},                  // the grid's entry carries U+FE0F
        {QString::fromUcs4(U"\u2694\uFE0F"), 7, true},
        {QString(), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Setting the text is enough to move the highlight and to show or hide the clear button;
        // no event processing is needed in between.
        dialog->emojiField()->setText(c.text);
        EXPECT_EQ(dialog->emojiGrid()->currentIndex(), c.tile);
        EXPECT_EQ(dialog->clearEmojiButton()->isVisible(), c.clearShown);
    }
    // Typing follows at once too; a tile's click replaces the whole text.
    dialog->emojiField()->input()->insert(QStringLiteral("🎮"));
    EXPECT_EQ(dialog->emojiGrid()->currentIndex(), 0);
    // Tile 40 is the lock. Had its emoji been added to the gamepad already typed, the field would
    // hold two and no tile would match.
    QTest::mouseClick(dialog->emojiGrid(), Qt::LeftButton, {}, dialog->emojiGrid()->tileRect(40).center().toPoint());
    EXPECT_EQ(dialog->emojiField()->text(), QStringLiteral("🔒"));
    EXPECT_EQ(dialog->emojiGrid()->currentIndex(), 40);
    // A press on one tile released on another picks nothing.
    QTest::mousePress(dialog->emojiGrid(), Qt::LeftButton, {}, dialog->emojiGrid()->tileRect(3).center().toPoint());
    // Pressed on tile 3 and released on tile 4, so neither the microphone nor the speech bubble
    // may replace the lock.
    QTest::mouseRelease(dialog->emojiGrid(), Qt::LeftButton, {}, dialog->emojiGrid()->tileRect(4).center().toPoint());
    EXPECT_EQ(dialog->emojiField()->text(), QStringLiteral("🔒"));
    // Right to left: the first tile sits at the right edge.
    EXPECT_GT(dialog->emojiGrid()->tileRect(0).center().x(), dialog->emojiGrid()->tileRect(1).center().x());
}

// The emoji draw in colour: the colour font is taken ahead of a monochrome system face.
TEST_F(RoomEditorTest, EmojiDrawInColour) {
    prepareRender(ThemeId::official, QSize(1180, 760));
    RoomEditorDialog* dialog = openEditor();
    ASSERT_NE(dialog, nullptr);
    EmojiGrid* grid = dialog->emojiGrid();
    const QImage image = grid->grab().toImage();
    // Tiles whose emoji is coloured where a monochrome face would draw grey or the text colour:
    // the fire, and three that the system's plain faces also carry (lightning, sun, heart).
    for (int index : {6, 13, 15, 42}) {
        SCOPED_TRACE(index);
        // Clipped to the picture so that pixelColor is never asked for a point outside it.
        const QRect tile = grid->tileRect(index).toRect().intersected(image.rect());
        int coloured = 0;
        // QRect's bottom and right are the last row and column inside the rectangle, hence <= in
        // both loops.
        for (int y = tile.top(); y <= tile.bottom(); ++y) {
            for (int x = tile.left(); x <= tile.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts pixels that are nearly opaque, strongly saturated and not dark, on scales
                // of 0 to 255. Grey, white and black have a saturation of 0 and never count,
                // however bright they are.
                if (c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 120) ++coloured;
            }
        }
        // A small floor is enough: a plain grey glyph gives 0, while a coloured one fills far more
        // than 20 pixels, and smoothed edges cannot upset the result.
        EXPECT_GT(coloured, 20);
    }
}

TEST_F(RoomEditorTest, Renders) {
    for (ThemeId id : {ThemeId::official, ThemeId::greenWhite}) {
        for (QSize size : {QSize(1180, 760), QSize(940, 640)}) {
            prepareRender(id, size);
            RoomEditorDialog* dialog = openEditor(sampleRoom());
            ASSERT_NE(dialog, nullptr);
            // The name carries theme and width, so each of the four combinations gets its own
            // picture.
            render(QStringLiteral("room_editor_dialog_%1_%2").arg(themeIdName(id)).arg(size.width()));
            dialog->dismiss();
            test::deleteLater();
        }
    }
    prepareRender(ThemeId::official, QSize(940, 640));
    RoomEditorDialog* fresh = openEditor();
    ASSERT_NE(fresh, nullptr);
    render(QStringLiteral("room_editor_dialog_new"));
}

}  // namespace
}  // namespace vell
