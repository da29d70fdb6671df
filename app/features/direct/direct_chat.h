#pragma once

#include "features/chat/chat_panel.h"
#include "features/direct/direct_list.h"
#include "core/vell_models.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace vell {

class ChatPanel;
class DialogButton;
class RoundIconButton;
class TextBlock;
class VellAvatar;
class VellApp;

// The row above a direct chat: the other user's picture and names, the voice-call button, the
// more button with the conversation menu, and a banner while the other user is blocked. It
// follows calls and blocks at every notification of the direct and voice controllers.
class DirectChatHeader : public QWidget {
    Q_OBJECT
public:
    DirectChatHeader(VellApp& app, Conversation conversation, std::function<void()> onRemoved, DirectConfirm confirm,
                     QWidget* parent = nullptr);
    ~DirectChatHeader() override;

    void setConversation(Conversation conversation, std::function<void()> onRemoved);
    const Conversation& conversation() const { return _conversation; }

    VellAvatar* avatar() const { return _avatar; }
    TextBlock* nameLine() const { return _name; }
    TextBlock* usernameLine() const { return _username; }
    RoundIconButton* callButton() const { return _call; }
    RoundIconButton* moreButton() const { return _more; }
    QWidget* banner() const { return _banner; }
    DialogButton* unblockButton() const { return _unblock; }
    bool isBlocked() const;

    QCoro::Task<void> openMenu();
    QCoro::Task<void> unblock();

private:
    void _sync();

    VellApp& _app;
    Conversation _conversation;
    std::function<void()> _onRemoved;
    DirectConfirm _confirm;
    QWidget* _avatarSlot = nullptr;
    VellAvatar* _avatar = nullptr;
    TextBlock* _name = nullptr;
    TextBlock* _username = nullptr;
    RoundIconButton* _call = nullptr;
    RoundIconButton* _more = nullptr;
    QWidget* _banner = nullptr;
    DialogButton* _unblock = nullptr;
    std::vector<QMetaObject::Connection> _listening;
};

struct DirectChatOptions {
    DirectConfirm confirm{};  // none for the kit's confirmation
};

// The main panel of an open direct conversation: the chat panel for it, driven by a direct
// backend, under the conversation's own header. Another conversation changes the chat key, so
// the panel starts a fresh chat for it.
class DirectChat : public QWidget {
    Q_OBJECT
public:
    DirectChat(VellApp& app, Conversation conversation, std::function<void()> onRemoved, DirectChatOptions options = {},
               QWidget* parent = nullptr);

    void setConversation(Conversation conversation, std::function<void()> onRemoved);
    const Conversation& conversation() const { return _conversation; }
    ChatPanel* panel() const { return _panel; }
    DirectChatHeader* header() const { return _header; }

private:
    ChatPanelOptions _panelOptions() const;

    VellApp& _app;
    Conversation _conversation;
    std::function<void()> _onRemoved;
    DirectChatOptions _options;
    DirectChatHeader* _header = nullptr;
    ChatPanel* _panel = nullptr;
};

// Where the main panel shows the open conversation: a DirectChat made for the first one and
// given each later one, so the chat panel replaces its chat only when the conversation changes.
class DirectChatHost : public QWidget {
    Q_OBJECT
public:
    explicit DirectChatHost(VellApp& app, DirectChatOptions options = {}, QWidget* parent = nullptr);
    // `onRemoved` gets the conversation's id after it was cleared from the header's menu.
    void setConversation(const Conversation& conversation, std::function<void(const QString&)> onRemoved);
    DirectChat* chat() const { return _chat; }

private:
    VellApp& _app;
    DirectChatOptions _options;
    DirectChat* _chat = nullptr;
};

}  // namespace vell
