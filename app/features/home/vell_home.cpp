/*
 * Builds the signed-in home screen and turns its menus and buttons into model actions. A stacked
 * layout shows a progress ring, an error with a retry button or the row of panels, and signals
 * from HomeModel decide which page and which sidebar is seen. Menu choices pass through onAddMenu
 * or onChannelMenu to _run, which admits one action at a time; the actions await a dialog and hand
 * its answer to the model. The screen can be destroyed while a dialog is open, so they hold a
 * QPointer and test it before touching the screen again.
 */
#include "features/home/vell_home.h"

#include "features/channel/channel_settings_dialog.h"
#include "features/channel/create_channel_dialog.h"
#include "features/channel/discovery_dialog.h"
#include "features/channel/join_by_code_dialog.h"
#include "features/channel/room_editor_dialog.h"
#include "features/direct/call_overlay.h"
#include "features/direct/direct_list.h"
#include "features/home/channel_rail.h"
#include "features/home/home_styles.h"
#include "features/home/main_panel.h"
#include "features/members/members_panel.h"
#include "features/screens.h"
#include "features/sidebar/channel_sidebar.h"
#include "features/sidebar/voice_dock.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/confirm_dialog.h"
#include "ui/glass.h"
#include "ui/kit.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/popup_menu.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vell {
namespace {

// The panel is made without a parent; adding it to the row's layout gives it one, and with it an
// owner. Only the rail passes a vertical padding, the other panels run edge to edge.
GlassPanel* framed(QWidget* content, double paddingY = 0) {
    return new GlassPanel(content, {.padding = QMarginsF(0, paddingY, 0, paddingY),
                                    .radius = st::homeFrame.panelRadius,
                                    .noBlur = true,
                                    .castOnBackdrop = true});
}

// The value travels through the popup unchanged and comes back in its callback, where onAddMenu or
// onChannelMenu compares it as a string. Renaming a value in the model therefore means renaming it
// there too.
std::vector<PopupMenuItem> menuOf(const std::vector<HomeMenuItem>& items) {
    std::vector<PopupMenuItem> entries;
    for (const HomeMenuItem& item : items) {
        entries.push_back(PopupMenuItem{.label = item.label, .value = item.value, .icon = item.icon, .danger = item.danger});
    }
    return entries;
}

}  // namespace

// Each entry only forwards to the real dialog. The arguments arrive by value, so they can be moved
// on, except the app, which is passed by reference and has to outlive the dialog.
HomeDialogs HomeDialogs::standard() {
    HomeDialogs dialogs;
    dialogs.createChannel = [](QWidget* context) { return showCreateChannelDialog(context); };
    dialogs.confirm = [](QWidget* context, QString action, QString message, QString title) {
        return showConfirmDialog(context, std::move(action), std::move(message), std::move(title));
    };
    dialogs.joinByCode = [](QWidget* context, JoinFunction join) { return showJoinByCode(context, std::move(join)); };
    dialogs.discover = [](QWidget* context, VellApp& app, JoinedCallback onJoined) {
        return showDiscover(context, app, std::move(onJoined));
    };
    dialogs.channelSettings = [](QWidget* context, VellApp& app, ChannelDetail detail, Callback onChanged, Callback onDeleted) {
        return showChannelSettings(context, app, std::move(detail), std::move(onChanged), std::move(onDeleted));
    };
    dialogs.roomEditor = [](QWidget* context) { return showRoomEditorDialog(context); };
    return dialogs;
}

VellHome::VellHome(VellApp& app, SignOut signOut, VellHomeOptions options, QWidget* parent)
    : QWidget(parent), _app(app), _signOut(std::move(signOut)),
      _dialogs(options.dialogs ? std::move(*options.dialogs) : HomeDialogs::standard()),
      _model(std::make_unique<HomeModel>(app, HomeModelOptions{options.clock, std::move(options.foreground)})) {
    // This local shares its name with the st namespace. Expressions such as st::homeFrame still
    // work below, also in lambdas that capture nothing, because a name before :: is looked up only
    // among namespaces, types and templates.
    const HomeFrameStyle& st = st::homeFrame;
    _stack = new QStackedLayout(this);

    _loadingView = new QWidget;
    auto* loading = new QVBoxLayout(_loadingView);
    loading->addWidget(new Spinner(derive(st::spinner, [](ProgressStyle& s) {
                          s.size = st::homeFrame.spinnerSize;
                          s.stroke = st::homeFrame.spinnerStroke;
                      })),
                      0, Qt::AlignCenter);
    _stack->addWidget(_loadingView);

    _errorView = new QWidget;
    auto* error = new QVBoxLayout(_errorView);
    error->setSpacing(int(st.errorGap));
    // Equal stretches here and after the button keep the text and the button together in the
    // middle of the page's height.
    error->addStretch(1);
    _error = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homeFrame.errorTextSize, {.color = p.*st::homeFrame.errorText, .weight = 600});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    _error->setMaximumWidth(int(st.errorWidth));
    error->addWidget(_error, 0, Qt::AlignHCenter);
    _retry = new GhostButton(QStringLiteral("تلاش دوباره"));
    // The callback does not switch the page itself: _syncView does that when the model reports
    // channelsChanged.
    _retry->setClickedCallback([this] { spawn(_model->loadChannels(), "home: retry"); });
    error->addWidget(_retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    _stack->addWidget(_errorView);

    _panels = new QWidget;
    auto* row = new QHBoxLayout(_panels);
    // The row runs in reading order: the rail at the start edge.
    row->setContentsMargins(int(st.inset), 0, int(st.inset), int(st.inset));
    row->setSpacing(int(st.gap));
    _rail = new ChannelRail(*_model, [this](QWidget* anchor) { openAddMenu(anchor); });
    auto* railPanel = framed(_rail, st.railPaddingY);
    railPanel->setFixedWidth(int(st.railWidth));
    row->addWidget(railPanel);
    // One callback serves both sidebars, so settings open the same way from the channel sidebar
    // and from the voice dock under the direct list.
    const auto settings = [this](QWidget* context) { openSettings(context); };
    _channelSidebar = new ChannelSidebar(
        *_model, [this](QWidget* anchor) { openChannelMenu(anchor); },
        [this](QString channelId) { spawn(createRoom(channelId), "home: create a room"); }, settings);
    _channelSidebarPanel = framed(_channelSidebar);
    _channelSidebarPanel->setFixedWidth(int(st.sidebarWidth));
    row->addWidget(_channelSidebarPanel);
    // The direct list's callbacks need nothing but the model, so they capture this pointer instead
    // of the whole screen.
    HomeModel* model = _model.get();
    _directList = new DirectList(app, {.onSelect = [model](const Conversation& c) { model->selectConversation(c); },
                                       .onRemoved = [model](const QString& id) { model->onConversationRemoved(id); },
                                       .clock = options.clock});
    // The direct sidebar: the direct list above the same voice dock.
    auto* directSidebar = new QWidget;
    column(directSidebar, {}, {Item{_directList, 1}, new VoiceDock(*_model, settings)});
    _directSidebarPanel = framed(directSidebar);
    _directSidebarPanel->setFixedWidth(int(st.sidebarWidth));
    row->addWidget(_directSidebarPanel);
    _main = new MainPanelView(*_model);
    // The main panel is the only one with a stretch factor. The rail, the sidebars and the members
    // panel have fixed widths, so it takes whatever width is left, including that of a hidden
    // panel.
    row->addWidget(framed(_main), 1);
    _members = new MembersPanel(*_model, _dialogs.confirm);
    connect(_members, &MembersPanel::toast, this, [this](const HomeToast& toast) {
        Toast::show(this, toast.message, {.icon = toast.icon, .kind = toast.kind});
    });
    _membersPanel = framed(_members);
    _membersPanel->setFixedWidth(int(st.membersWidth));
    row->addWidget(_membersPanel);
    _stack->addWidget(_panels);
    // Over every panel, wherever the user is: shows itself only while a direct call rings.
    _callOverlay = new CallOverlay(app, this);

    // Connected before open() is called at the end, so no change that the opening model reports is
    // missed. The two direct sync calls that follow draw the state the model has before that.
    connect(_model.get(), &HomeModel::channelsChanged, this, [this] { _syncView(); });
    connect(_model.get(), &HomeModel::selectionChanged, this, [this] { _syncMode(); });
    connect(_model.get(), &HomeModel::toast, this, [this](const HomeToast& toast) {
        Toast::show(this, toast.message, {.icon = toast.icon, .kind = toast.kind});
    });
    _syncView();
    _syncMode();
    _model->open();
}

// Closing happens in the destructor's body, while the model and the child widgets connected to it
// still exist; members and children are destroyed only afterwards.
VellHome::~VellHome() { _model->close(); }

QString VellHome::errorText() const { return _error->text(); }

// Loading is tested before the error, so an error still held by the model stays hidden while a new
// load is under way. The panels are what remains when neither holds.
void VellHome::_syncView() {
    if (_model->loading()) {
        _view = View::loading;
    } else if (_model->error()) {
        _view = View::error;
        _error->setText(*_model->error());
    } else {
        _view = View::panels;
    }
    _stack->setCurrentWidget(_view == View::loading ? _loadingView : _view == View::error ? _errorView : _panels);
}

// The two sidebars share one place in the row and exactly one of them is shown. The members panel
// belongs to a channel, so it goes away in direct mode.
void VellHome::_syncMode() {
    const bool direct = _model->showDirect();
    _channelSidebarPanel->setVisible(!direct);
    _directSidebarPanel->setVisible(direct);
    _membersPanel->setVisible(!direct);
    const auto& conversation = _model->selectedConversation();
    // With no conversation selected the list is given an empty id, which clears a highlight left
    // from an earlier selection.
    _directList->setSelectedId(conversation ? std::optional(conversation->id) : std::nullopt);
}

// Takes only actions without arguments. createRoom needs a channel id and is spawned directly, so
// _busy neither blocks it nor is set by it.
void VellHome::_run(QCoro::Task<void> (VellHome::*action)(), const char* what) {
    if (_busy) return;
    _busy = true;
    QPointer<VellHome> self(this);
    // The lambda captures nothing and gets its values as parameters, because a coroutine copies
    // parameters into its own frame. Captures would live in the lambda object, which is gone once
    // this statement ends, while the action may still be waiting for a dialog.
    spawn([](QPointer<VellHome> self, QCoro::Task<void> (VellHome::*action)()) -> QCoro::Task<void> {
        co_await (self.data()->*action)();
        // The action may have outlived the screen, and then there is no flag left to clear.
        if (self) self->_busy = false;
    }(self, action), what);
}

void VellHome::openAddMenu(QWidget* anchor) {
    const ChannelRailStyle& st = st::channelRail;
    // Above the button, its start edge a little past the button's.
    const QPoint at(int(mirroredX(-st.menuOffsetX, anchor->width(), anchor->layoutDirection())), -int(st.menuOffsetY));
    QPointer<VellHome> self(this);
    PopupMenu::open(anchor, at, menuOf(addMenuItems()), [self](std::optional<QVariant> value) {
        // The popup can answer after the screen is gone, or without a value, and in both cases
        // nothing is started.
        if (self && value) spawn(self->onAddMenu(value->toString()), "home: add menu");
    });
}

void VellHome::openChannelMenu(QWidget* anchor) {
    if (!_model->detail()) return;
    QPointer<VellHome> self(this);
    // A y equal to the anchor's height puts the menu directly below the button, and x 0 before
    // mirroring is the button's start edge.
    const QPoint at(int(mirroredX(0, anchor->width(), anchor->layoutDirection())), anchor->height());
    PopupMenu::open(anchor, at, menuOf(_model->channelMenu()), [self](std::optional<QVariant> value) {
        if (self && value) spawn(self->onChannelMenu(value->toString()), "home: channel menu");
    });
}

// Returns as soon as the action is started, not when it is done. Anything other than create or
// discover leads to joining by code, so a new entry in the add menu needs its own branch.
QCoro::Task<void> VellHome::onAddMenu(QString value) {
    if (value == QLatin1String("create")) {
        _run(&VellHome::createChannel, "home: create a channel");
    } else if (value == QLatin1String("discover")) {
        _run(&VellHome::openDiscover, "home: discover");
    } else {
        _run(&VellHome::joinByInvite, "home: join by code");
    }
    co_return;
}

// Here a value without a branch does nothing, unlike in onAddMenu. Copying the invite code waits
// for no dialog, so it bypasses _run and works while another action is busy.
QCoro::Task<void> VellHome::onChannelMenu(QString value) {
    if (value == QLatin1String("settings")) {
        _run(&VellHome::openChannelSettings, "home: channel settings");
    } else if (value == QLatin1String("leave")) {
        _run(&VellHome::leaveChannel, "home: leave");
    } else if (value == QLatin1String("copy")) {
        if (const auto code = _model->inviteCodeToCopy()) {
            QGuiApplication::clipboard()->setText(*code);
            Toast::show(this, QStringLiteral("کد دعوت کپی شد"), {.kind = ToastKind::success});
        }
    }
    co_return;
}

QCoro::Task<void> VellHome::createChannel() {
    QPointer<VellHome> self(this);
    const std::optional<QString> name = co_await _dialogs.createChannel(this);
    // The self test comes first because the next line uses the model through this. A name of
    // spaces only, such as three blanks, trims to empty and creates nothing.
    if (!self || !name || name->trimmed().isEmpty()) co_return;
    co_await _model->createChannel(*name);
}

QCoro::Task<void> VellHome::joinByInvite() {
    QPointer<VellHome> self(this);
    HomeModel* model = _model.get();
    // The dialog calls this while it is open, so a failed code can be reported there. The screen
    // owns the model, so the self test vouches for the model pointer too; throwing is the only way
    // to refuse, as a channel must be returned.
    HomeDialogs::JoinFunction join = [self, model](QString code) -> QCoro::Task<VoiceChannel> {
        if (!self) throw ApiException(sessionEndedText());
        co_return co_await model->joinByCode(code);
    };
    const std::optional<VoiceChannel> joined = co_await _dialogs.joinByCode(this, join);
    if (!self || !joined) co_return;
    co_await _model->adoptJoinedChannel(*joined, true);
}

QCoro::Task<void> VellHome::openDiscover() {
    QPointer<VellHome> self(this);
    // Channels are adopted one by one while the dialog is still open, since discovery itself
    // returns no result to act on afterwards.
    HomeDialogs::JoinedCallback onJoined = [self](VoiceChannel channel) -> QCoro::Task<void> {
        if (self) co_await self->_model->adoptJoinedChannel(channel, false);
    };
    co_await _dialogs.discover(this, _app, onJoined);
}

QCoro::Task<void> VellHome::openChannelSettings() {
    if (!_model->detail()) co_return;
    QPointer<VellHome> self(this);
    HomeDialogs::Callback onChanged = [self]() -> QCoro::Task<void> {
        if (self) co_await self->_model->channelSettingsChanged();
    };
    HomeDialogs::Callback onDeleted = [self]() -> QCoro::Task<void> {
        if (self) co_await self->_model->channelDeleted();
    };
    // A copy taken before the wait, so the dialog keeps describing the channel it was opened for
    // even if the model loads another detail meanwhile.
    const ChannelDetail detail = *_model->detail();
    co_await _dialogs.channelSettings(this, _app, detail, onChanged, onDeleted);
}

QCoro::Task<void> VellHome::leaveChannel() {
    if (!_model->detail()) co_return;
    QPointer<VellHome> self(this);
    // The name is copied out of the detail before the wait, and the title built from it asks about
    // the channel by name.
    const QString name = _model->detail()->channel.name;
    const QString title = QStringLiteral("ترک کانال «%1»؟").arg(name);
    const bool confirmed =
        co_await _dialogs.confirm(this, QStringLiteral("ترک کانال"), HomeModel::leaveConfirmMessage, title);
    if (!self || !confirmed) co_return;
    co_await _model->leaveSelectedChannel();
}

QCoro::Task<void> VellHome::createRoom(QString channelId) {
    QPointer<VellHome> self(this);
    const std::optional<RoomEdit> room = co_await _dialogs.roomEditor(this);
    // Besides a cancelled editor, a screen that was hidden in the meantime also drops the new
    // room.
    if (!self || !room || !isVisible()) co_return;
    const std::optional<QString> error = co_await createRoomIn(*_model, channelId, *room);
    // createRoomIn hands back a message only on failure, so success shows no toast from here.
    if (self && error) Toast::show(this, *error, {.kind = ToastKind::error});
}

// The dialog belongs to the widget that asked for it, and the sign-out function is passed along so
// it can be started from there.
void VellHome::openSettings(QWidget* context) {
    spawn(showSettingsDialog(context, _app, _signOut), "home: settings");
}

}  // namespace vell
