#pragma once

#include "features/home/home_model.h"
#include "features/sidebar/sidebar_rules.h"

#include "ui/glass.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace vell {

class ChannelRail;
class CallOverlay;
class ChannelSidebar;
class DirectList;
class GhostButton;
class MainPanelView;
class MembersPanel;
class TextBlock;
class VellApp;

// The dialogs the home screen opens, as functions so a test can answer them.
struct HomeDialogs {
    // The trimmed name, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> createChannel;
    // True only for the danger action.
    std::function<QCoro::Task<bool>(QWidget* context, QString action, QString message, QString title)> confirm;
    // The joined channel, or none; `join` turns a code into a channel or throws ApiException.
    using JoinFunction = std::function<QCoro::Task<VoiceChannel>(QString code)>;
    std::function<QCoro::Task<std::optional<VoiceChannel>>(QWidget* context, JoinFunction join)> joinByCode;
    // `onJoined` runs for every channel joined in the dialog.
    using JoinedCallback = std::function<QCoro::Task<void>(VoiceChannel channel)>;
    std::function<QCoro::Task<void>(QWidget* context, VellApp& app, JoinedCallback onJoined)> discover;
    using Callback = std::function<QCoro::Task<void>()>;
    std::function<QCoro::Task<void>(QWidget* context, VellApp& app, ChannelDetail detail, Callback onChanged,
                                    Callback onDeleted)>
        channelSettings;
    // The room editor for a new room: what the user chose, or none.
    std::function<QCoro::Task<std::optional<RoomEdit>>(QWidget* context)> roomEditor;

    static HomeDialogs standard();
};

struct VellHomeOptions {
    Clock* clock = nullptr;                  // none for the system clock
    std::function<bool()> foreground = {};   // none for Qt's application state
    std::optional<HomeDialogs> dialogs = {};  // none for the standard dialogs
};

// The signed-in main screen: the channel rail, the sidebar, the main panel and the members
// panel in one row, over the home state. While the first channel list loads it shows a progress
// ring, and when that load fails the error with a retry button.
class VellHome : public QWidget {
    Q_OBJECT
public:
    using SignOut = std::function<QCoro::Task<void>()>;
    enum class View { loading, error, panels };

    VellHome(VellApp& app, SignOut signOut, VellHomeOptions options = {}, QWidget* parent = nullptr);
    ~VellHome() override;

    HomeModel& model() { return *_model; }
    View view() const { return _view; }
    ChannelRail* rail() const { return _rail; }
    MainPanelView* mainPanel() const { return _main; }
    ChannelSidebar* channelSidebar() const { return _channelSidebar; }
    QWidget* directSidebar() const { return _directSidebarPanel; }
    DirectList* directList() const { return _directList; }
    CallOverlay* callOverlay() const { return _callOverlay; }
    QWidget* membersPanel() const { return _membersPanel; }
    MembersPanel* members() const { return _members; }
    GhostButton* retryButton() const { return _retry; }
    QString errorText() const;
    bool isBusy() const { return _busy; }

    // The add menu's and the channel menu's entries, opened at their buttons.
    void openAddMenu(QWidget* anchor);
    void openChannelMenu(QWidget* anchor);
    QCoro::Task<void> onAddMenu(QString value);
    QCoro::Task<void> onChannelMenu(QString value);

    QCoro::Task<void> createChannel();
    QCoro::Task<void> joinByInvite();
    QCoro::Task<void> openDiscover();
    QCoro::Task<void> openChannelSettings();
    QCoro::Task<void> leaveChannel();
    // The sidebar's add-room button: the room editor, then the room is created in `channelId`.
    QCoro::Task<void> createRoom(QString channelId);
    void openSettings(QWidget* context);

private:
    void _syncView();
    void _syncMode();
    // Runs one action at a time; a second one while busy is dropped.
    void _run(QCoro::Task<void> (VellHome::*action)(), const char* what);

    VellApp& _app;
    SignOut _signOut;
    HomeDialogs _dialogs;
    std::unique_ptr<HomeModel> _model;
    View _view = View::loading;
    bool _busy = false;
    QStackedLayout* _stack = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorView = nullptr;
    TextBlock* _error = nullptr;
    GhostButton* _retry = nullptr;
    QWidget* _panels = nullptr;
    ChannelRail* _rail = nullptr;
    ChannelSidebar* _channelSidebar = nullptr;
    GlassPanel* _channelSidebarPanel = nullptr;
    GlassPanel* _directSidebarPanel = nullptr;
    DirectList* _directList = nullptr;
    CallOverlay* _callOverlay = nullptr;
    MainPanelView* _main = nullptr;
    GlassPanel* _membersPanel = nullptr;
    MembersPanel* _members = nullptr;
};

}  // namespace vell
