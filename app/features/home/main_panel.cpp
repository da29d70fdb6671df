/*
 * Fills the home screen's main area with one of five pages that are built once and kept in a
 * stack. The model's signals lead to MainPanelView::_sync(), which brings the stage, the idle
 * texts and the direct chat up to date and then raises the page the model chose. The room chat
 * page listens to the same model by itself, creating its chat panel when a room opens and deleting
 * it when the chat closes. Clicks are passed to the model or to the call controllers.
 */
#include "features/home/main_panel.h"

#include "features/banners/ad_banner.h"
#include "features/direct/direct_chat.h"
#include "features/home/home_styles.h"
#include "features/chat/chat_panel.h"
#include "features/sidebar/sidebar_rules.h"
#include "features/stage/screen_share_picker.h"
#include "features/stage/voice_stage.h"
#include "core/chat_backend.h"
#include "ui/buttons.h"
#include "ui/ghost_chip_button.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "core/direct_controller.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vell {
namespace {

// The large icon in its accent-tinted circle.
class HeroIcon : public QWidget {
public:
    explicit HeroIcon(QString icon) : _icon(std::move(icon)) {
        const int size = int(st::homePanel.heroSize);
        setFixedSize(size, size);
        followPalette(this);
    }

protected:
    // The palette is looked up on each paint, so no colour is stored in the widget. Half the width
    // as the radius turns the square into a circle: 88 px wide gives a radius of 44.
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        const QColor hero = palette.*st::homePanel.hero;
        // Kept: over a moving backdrop the panel repaints on every frame.
        drawIconBody(p, QRectF(rect()), width() / 2.0, withAlpha(hero, st::homePanel.heroAlpha), _icon, hero,
                     st::homePanel.heroIconSize);
    }

private:
    QString _icon;
};

}  // namespace

HomeEmptyState::HomeEmptyState(QString icon, QWidget* parent) : QWidget(parent) {
    const HomePanelStyle& st = st::homePanel;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(st.padding), int(st.padding), int(st.padding), int(st.padding));
    column->setSpacing(int(st.gap));
    column->addStretch(1);
    column->addWidget(new HeroIcon(std::move(icon)), 0, Qt::AlignHCenter);
    _title = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.titleSize, {.color = p.text, .weight = st::homePanel.titleWeight});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    _hint = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.hintSize, {.color = p.*st::homePanel.hint});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    column->addWidget(_title);
    // Full width: a wrapped block placed by alignment would keep the height of one line.
    column->addWidget(_hint);
    column->addStretch(1);
}

// All hint entries share one text block. They are joined with U+2028, at which Qt breaks the line
// without starting a new paragraph, so hint() returns the joined text and not the list.
void HomeEmptyState::setTexts(const QString& title, const QStringList& hint) {
    _title->setText(title);
    _hint->setText(hint.join(QChar(QChar::LineSeparator)));
}

QString HomeEmptyState::title() const { return _title->text(); }
QString HomeEmptyState::hint() const { return _hint->text(); }

void HomeEmptyState::addBelow(QWidget* widget) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The last item is the trailing stretch, and new widgets must go before it to stay in the
    // centred group. With stretch, icon, title, hint and stretch the count is 5, so the first
    // widget lands at index 4; the next one goes to 5, below it.
    column->insertWidget(column->count() - 1, widget, 0, Qt::AlignHCenter);
}

RoomChatView::RoomChatView(HomeModel& model, QWidget* parent) : QWidget(parent), _model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both signals matter: the first reports the open chat and the call, the second the rooms and
    // rights that the room and canModerate are read from.
    connect(&_model, &HomeModel::panelChanged, this, [this] { _update(); });
    connect(&_model, &HomeModel::detailChanged, this, [this] { _update(); });
    _update();
}

// Handed to the chat panel as its header factory. It points _name and _chip at the new widgets but
// leaves them blank; _updateHeader() fills them in.
QWidget* RoomChatView::_makeHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    const int padding = int(st::homePanel.headerPadding);
    row->setContentsMargins(padding, 0, padding, 0);
    header->setFixedHeight(int(st::homePanel.headerHeight));
    _name = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.headerNameSize, {.color = p.text, .weight = 700});
    }, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
    row->addWidget(_name, 1);
    _chip = new GhostChipButton(QString(), QString());
    _chip->setClickedCallback([this] { _onChip(); });
    row->addWidget(_chip);
    return header;
}

QString RoomChatView::roomName() const {
    const auto room = _model.openRoom();
    return room ? room->name : QString();
}

QWidget* RoomChatView::chip() const { return _chip; }

// isHidden() reflects the setVisible() call in _updateHeader(), not whether the page is on screen,
// so the label can be read while another page is shown.
QString RoomChatView::chipLabel() const { return !_chip || _chip->isHidden() ? QString() : _chip->label(); }

void RoomChatView::_update() {
    const auto room = _model.openRoom();
    if (!room) {
        // The chat closed: its controller goes (typing stops, the room's chat is left).
        delete _panel;
        _panel = nullptr;
        // These widgets live in the panel's header, so the pointers must not outlast it.
        // _updateHeader() and chipLabel() check for null.
        _name = nullptr;
        _chip = nullptr;
        return;
    }
    ChatPanelOptions options;
    options.chatKey = room->id;
    VellApp& app = _model.app();
    // The room id is copied into the factory because the local room is gone once this function
    // returns, while the application is only referenced.
    options.makeBackend = [&app, roomId = room->id] {
        return std::make_unique<RoomChatBackend>(app.api(), app.socket(), roomId);
    };
    options.header = [this](QWidget* parent) { return _makeHeader(parent); };
    options.canModerate = _model.isManager();
    if (_panel) {
        // An open panel gets new options instead of being rebuilt, so a changed right reaches it
        // without the chat being lost.
        _panel->setOptions(std::move(options));
    } else {
        _panel = new ChatPanel(app, std::move(options), this);
        layout()->addWidget(_panel);
    }
    // Comes after the panel has received its options, since _name and _chip only exist once the
    // header factory has run.
    _updateHeader();
}

void RoomChatView::_updateHeader() {
    const auto room = _model.openRoom();
    if (!room || !_name) return;
    // An emoji is set off by two spaces, as in "🎮  Lobby"; without one the name stands alone.
    _name->setText((room->emoji ? *room->emoji + QStringLiteral("  ") : QString()) + room->name);
    const VoiceController& voice = _model.app().voice();
    // The kind is remembered so that a click does what the label promised, even if the call's
    // status has changed since.
    _chipKind = roomChatChip(room->kind, voice.status(), voice.isDirect());
    _chip->setVisible(_chipKind != ChatChip::none);
    const bool callView = _chipKind == ChatChip::callView;
    // A chip of kind none also gets the join label here, but it is hidden, which is why
    // chipLabel() checks for that.
    _chip->setLabel(callView ? QStringLiteral("نمای تماس") : QStringLiteral("ورود به تماس"));
    _chip->setIcon(callView ? QStringLiteral("graphic_eq") : QStringLiteral("headset_mic"));
}

void RoomChatView::_onChip() {
    // A copy, so it stays valid while tapRoom() changes the model.
    const auto room = _model.openRoom();
    const ChatChip kind = _chipKind;
    // Joining is the sidebar's room tap on the chat's room (it closes the chat too).
    if (kind == ChatChip::joinCall && room && _model.detail()) {
        tapRoom(_model, _model.detail()->channel.id, *room);
        return;
    }
    // Reached for the call view chip, and also for a join whose room or detail is no longer there.
    _model.closeRoomChat();
}

MainPanelView::MainPanelView(HomeModel& model, QWidget* parent) : QWidget(parent), _model(model) {
    _stack = new QStackedLayout(this);
    _idle = new HomeEmptyState(QStringLiteral("headset_mic"));
    _idle->addBelow(new AdBanner(model.app().ads(), model.app().api(), homeAdPlacement, false));
    _directEmpty = new HomeEmptyState(QStringLiteral("chat"));
    _directEmpty->setTexts(
        QStringLiteral("یک گفت‌وگو را انتخاب کن"),
        {QStringLiteral("از فهرست کنار، یا با جست‌وجوی نام یک کاربر، پیام خصوصی بده یا با او تماس صوتی بگیر.")});
    // There must be an entry for each MainPanel value, because page() and _sync() look pages up
    // with at(), which throws for a missing key. _stageOptions() already runs here, before the
    // first _sync(), and needs only _model to be set.
    _pages = {
        {MainPanel::idle, _idle},
        {MainPanel::roomChat, new RoomChatView(model)},
        {MainPanel::voiceStage, _stage = new VoiceStage(model.app().voice(), model.app().api(), _stageOptions())},
        {MainPanel::directChat, _directChat = new DirectChatHost(model.app())},
        {MainPanel::directEmpty, _directEmpty},
    };
    for (const auto& [panel, page] : _pages) _stack->addWidget(page);
    connect(&_model, &HomeModel::panelChanged, this, [this] { _sync(); });
    connect(&_model, &HomeModel::detailChanged, this, [this] { _sync(); });
    connect(&_model, &HomeModel::selectionChanged, this, [this] { _sync(); });
    _sync();
}

StageOptions MainPanelView::_stageOptions() {
    // The call's own channel: its rooms, members and the viewer's rights there.
    StageInputs inputs = _model.stageInputs();
    StageOptions options{.rooms = std::move(inputs.rooms), .members = std::move(inputs.members), .canManage = inputs.manage};
    // Without a chat room the callback stays empty. The id is copied, so a different call room
    // needs new options; the room id is part of the key that _sync() compares.
    if (inputs.chatRoomId) {
        options.onOpenChat = [this, room = *inputs.chatRoomId] { _model.openRoomChat(room); };
    }
    VellApp& app = _model.app();
    options.onLeave = [&app] {
        // Asked at the click and not when the options are made, so the ending fits the call that
        // is running then: a direct call is hung up through its own controller, a channel call is
        // left.
        if (app.voice().isDirect()) {
            spawn(app.direct().hangUp(), "stage: hang up");
        } else {
            spawn(app.voice().leave(true), "stage: leave");
        }
    };
    options.onShareScreen = [this, &app] { spawn(showScreenSharePicker(this, app.voice()), "stage: share picker"); };
    return options;
}

QWidget* MainPanelView::page(MainPanel panel) const { return _pages.at(panel); }

void MainPanelView::_sync() {
    // A speaker change or a join notifies as often as anything does; the stage follows the call
    // itself, and its options (the channel's rooms and members) only change with their key.
    if (StageInputsKey key = _model.stageInputsKey(); key != _stageKey) {
        // An empty _stageKey differs from any key, so the first pass always gets here. Later, a
        // detail revision going from 4 to 5 does too, while a change of speaker leaves the key
        // equal and the stage untouched.
        _stageKey = std::move(key);
        _stage->setOptions(_stageOptions());
    }
    const IdleTexts texts = idleTexts(_model.detail().has_value());
    // Only the title is compared, so both texts are left alone while it stays the same.
    if (_idle->title() != texts.title) _idle->setTexts(texts.title, texts.hint);
    _shown = _model.mainPanel();
    if (_shown == MainPanel::directChat) {
        HomeModel* model = &_model;
        // The conversation is dereferenced unchecked: mainPanel() may only answer directChat while
        // shownConversation() has a value. This runs on every pass with that page chosen, not just
        // on the switch to it.
        _directChat->setConversation(*_model.shownConversation(),
                                     [model](const QString& id) { model->onConversationRemoved(id); });
    }
    // Switched last, so the page comes up with its contents already set.
    _stack->setCurrentWidget(_pages.at(_shown));
}

}  // namespace vell
