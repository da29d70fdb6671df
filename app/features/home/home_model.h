#pragma once

#include "ui/kit.h"
#include "core/vell_models.h"
#include "core/voice_controller.h"
#include "base/broadcast.h"
#include "base/clock.h"
#include "base/tasks.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vell {

class VellApp;

// ---- The home screen's tables, as pure functions ----------------------------------------------

// Whether `myId` owns the channel of `detail`.
bool isChannelOwner(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId);
// The owner, or a member of `detail` with the role "ADMIN".
bool isChannelManager(const std::optional<ChannelDetail>& detail, const std::optional<QString>& myId);

// An entry of the rail's add menu or of the channel menu.
struct HomeMenuItem {
    QString value;
    QString icon;
    QString label;
    bool danger = false;
    bool operator==(const HomeMenuItem&) const = default;
};

// "create", "discover", "join".
std::vector<HomeMenuItem> addMenuItems();
// "settings" for managers, "copy" when there is a code, "leave" for everyone but the owner.
std::vector<HomeMenuItem> channelMenuItems(bool isManager, bool hasInviteCode, bool isOwner);

// What fills the main panel.
enum class MainPanel { roomChat, voiceStage, idle, directChat, directEmpty };

// Channel mode: an open room's chat wins, then the stage while a call runs, else the idle view.
MainPanel roomViewPanel(bool hasOpenRoom, VoiceStatus status);
// The room whose chat is open: the first with that id whose kind is not voice.
std::optional<ChannelRoom> openRoomIn(const std::vector<ChannelRoom>& rooms, const std::optional<QString>& openId);
// The first room with the call's room id.
std::optional<ChannelRoom> callRoomIn(const std::vector<ChannelRoom>& rooms, const std::optional<QString>& callRoomId);
// A conversation handed over by the direct list counts as gone when the controller has
// finished loading, does not hold it as active and no longer lists it.
bool conversationAbsent(const std::optional<Conversation>& selected, bool directLoading,
                        const std::optional<QString>& activeId, const std::vector<Conversation>& conversations);

// The chip of a room chat's header.
enum class ChatChip { none, callView, joinCall };
ChatChip roomChatChip(RoomKind kind, VoiceStatus status, bool directCall);

struct IdleTexts {
    QString title;
    QStringList hint;  // one entry per line
};
// The idle view's texts, without and with a loaded channel detail.
IdleTexts idleTexts(bool hasDetail);

// The first grapheme of a channel's name, or "؟" for an empty name.
QString channelInitial(const QString& name);

// What the voice stage is given: the call's own channel, never another one's rooms or rights.
struct StageInputs {
    std::vector<ChannelRoom> rooms;
    std::vector<VellUser> members;
    bool manage = false;
    // The call room whose chat the stage may open; none when it offers no chat.
    std::optional<QString> chatRoomId;
};

// Everything stageInputs() is made from: while it stays equal, so do the inputs, and the stage
// need not be given (and compare) its rooms and members again.
struct StageInputsKey {
    quint64 details = 0;  // HomeModel::detailRevision()
    bool idle = true;
    bool direct = false;
    std::optional<QString> channelId;
    std::optional<QString> roomId;
    std::optional<QString> myId;
    bool operator==(const StageInputsKey&) const = default;
};

// A message for the screen's one toast.
struct HomeToast {
    QString message;
    ToastKind kind = ToastKind::info;
    QString icon{};
    bool operator==(const HomeToast&) const = default;
};

struct HomeModelOptions {
    Clock* clock = nullptr;  // none for the system clock
    // Whether the application is in the foreground; empty for Qt's application state.
    std::function<bool()> foreground = {};
};

// ---- The home screen's state ----------------------------------------------------------------

// Everything the home screen knows and does, apart from its widgets: the channel list and the
// selection, the selected channel's detail, the main panel's choice, the live updates from the
// sockets and controllers, the periodic refresh and the channel actions after their dialogs.
// Views listen to the narrow signals below and update in place.
class HomeModel : public QObject {
    Q_OBJECT
public:
    static constexpr Millis refreshInterval{45'000};
    static constexpr Millis changeDebounce{350};

    explicit HomeModel(VellApp& app, HomeModelOptions options = {}, QObject* parent = nullptr);
    ~HomeModel() override;

    // Starts listening, loads the channels and starts the refresh; once.
    void open();
    // Stops everything; nothing is delivered or applied afterwards. Also run by the destructor.
    void close();
    bool isOpen() const { return _opened && !_closed; }

    VellApp& app() const { return _app; }

    const std::vector<VoiceChannel>& channels() const { return _channels; }
    const std::optional<QString>& selectedId() const { return _selectedId; }
    const std::optional<ChannelDetail>& detail() const { return _detail; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& openChatRoomId() const { return _openChatRoomId; }
    bool showDirect() const { return _showDirect; }
    const std::optional<Conversation>& selectedConversation() const { return _selectedConversation; }
    // The detail of the running call's channel, kept from when the call started.
    const std::optional<ChannelDetail>& callDetail() const { return _callDetail; }

    std::optional<QString> myId() const;
    bool isOwner() const { return isChannelOwner(_detail, myId()); }
    bool isManager() const { return isChannelManager(_detail, myId()); }

    MainPanel mainPanel() const;
    std::optional<ChannelRoom> openRoom() const;
    StageInputs stageInputs() const;
    StageInputsKey stageInputsKey() const;
    // Counts the replacements of the detail and of the call's kept detail.
    quint64 detailRevision() const { return _detailRevision; }
    std::vector<HomeMenuItem> channelMenu() const;
    // The direct list's conversation while it is still there.
    std::optional<Conversation> shownConversation() const;

    QCoro::Task<void> loadChannels();
    QCoro::Task<void> selectChannel(QString channelId, bool userAction = true);
    QCoro::Task<void> loadDetail();

    // The direct-messages button.
    void enterDirect();
    void selectConversation(Conversation conversation);
    void onConversationRemoved(const QString& conversationId);
    // A text room's chat, or the call room's from the stage; the chip "نمای تماس" closes it.
    void openRoomChat(const QString& roomId);
    void closeRoomChat();

    // The channel actions, after their dialogs. Errors become toasts.
    QCoro::Task<void> createChannel(QString name);
    // The join-by-code dialog's join function: the joined channel, or an ApiException.
    QCoro::Task<VoiceChannel> joinByCode(QString code);
    // A channel joined by code (with its toast) or from discovery (without one).
    QCoro::Task<void> adoptJoinedChannel(VoiceChannel channel, bool announce);
    QCoro::Task<void> leaveSelectedChannel();
    // Channel settings reported a change or the channel's deletion.
    QCoro::Task<void> channelSettingsChanged();
    QCoro::Task<void> channelDeleted();
    // The selected channel's invite code for the clipboard; none without one.
    std::optional<QString> inviteCodeToCopy() const;

    // The refresh timer's tick and the debounced reload, reachable for tests of their rules.
    void refreshTick();

    static const QString leaveConfirmMessage;

Q_SIGNALS:
    // The list, the loading flag or the error.
    void channelsChanged();
    // The selected id, the mode or the selected conversation.
    void selectionChanged();
    void detailChanged();
    // What the main panel shows or what it is given (open chat, call, direct controller).
    void panelChanged();
    // The socket or a controller notified (presence, unread counts): views refresh their figures.
    void liveChanged();
    // Who speaks in the call changed, and nothing else (liveChanged is not sent for it).
    void speakersChanged();
    void toast(const vell::HomeToast& toast);

private:
    QCoro::Task<void> _loadChannels(std::optional<QString> preferred, bool userAction);
    void _onVoice();
    void _onChannelChanged();
    void _onChannelRemoved(const QString& channelId);
    void _clearSelection();
    void _keepCallDetail();
    void _toast(HomeToast toast);

    VellApp& _app;
    Clock& _clock;
    std::function<bool()> _foreground;
    bool _opened = false;
    bool _closed = false;

    std::vector<VoiceChannel> _channels;
    std::optional<QString> _selectedId;
    std::optional<ChannelDetail> _detail;
    bool _loading = true;
    std::optional<QString> _error;
    bool _loadedOnce = false;
    std::optional<QString> _lastVoiceError;
    std::optional<QString> _openChatRoomId;
    bool _showDirect = false;
    std::optional<Conversation> _selectedConversation;
    // A channel whose detail was refused: the reload that follows does not select it again.
    std::optional<QString> _refusedId;
    std::optional<ChannelDetail> _callDetail;
    bool _callDetailBehind = true;  // the detail was replaced since the call's copy was taken
    quint64 _detailRevision = 0;
    // Detail requests are numbered; a reply older than the last one applied is dropped.
    quint64 _detailRequests = 0;
    quint64 _detailApplied = 0;

    TimerHandle _refreshTimer;
    TimerHandle _debounce;
    std::vector<Subscription> _subscriptions;
    std::vector<QMetaObject::Connection> _listening;
    LifeToken _life;
};

}  // namespace vell

Q_DECLARE_METATYPE(vell::HomeToast)
