#pragma once

#include "core/chat_controller.h"
#include "core/image_picker.h"
#include "features/chat/chat_styles.h"
#include "features/chat/message_rows.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QTimer;

namespace vell {

class Browser;
class ChatComposer;
class ChatMedia;
class GhostButton;
class PaintedList;
struct PopupMenuItem;
class Session;
class Spinner;
class TextBlock;
class VellApp;

// What the owner of a chat panel gives it. The key names the chat; a different key is a
// different chat. makeBackend and onSent are read only when a controller is made.
struct ChatPanelOptions {
    QString chatKey;
    std::function<std::unique_ptr<ChatBackend>()> makeBackend;
    // The row above the list; none for no header.
    std::function<QWidget*(QWidget* parent)> header;
    bool canModerate = false;           // the viewer may delete other people's messages
    std::optional<QString> peerName;    // the other side in a direct chat
    ChatController::SentCallback onSent;
};

// The one chat view: the owner's header, the message list (newest at the bottom, older pages
// loading near the top), the typing line and the composer. All chat state lives in the
// ChatController the panel makes for its key and replaces when the key changes.
class ChatPanel : public QWidget {
    Q_OBJECT
public:
    // Makes a controller over a backend (tests pass their clock, recorder and kept voices).
    using MakeController =
        std::function<std::unique_ptr<ChatController>(std::unique_ptr<ChatBackend>, ChatController::SentCallback)>;
    // Asks whether to delete; true only for the delete button.
    using ConfirmDelete = std::function<QCoro::Task<bool>(QWidget* context, bool forBoth)>;
    // Lets the user choose a picture (none when cancelled; refusals throw ApiException).
    using PickImage = std::function<QCoro::Task<std::optional<PickedImage>>()>;
    // Shows the picked picture; the caption as typed, none when closed without sending.
    using PreviewImage =
        std::function<QCoro::Task<std::optional<QString>>(QWidget* context, PickedImage image, std::optional<QString> peer)>;
    // Opens a picture in the full-window viewer.
    using ViewImage = std::function<void(QWidget* context, const QString& url)>;

    ChatPanel(VellApp& app, ChatPanelOptions options, QWidget* parent = nullptr);
    ChatPanel(Session& session, MakeController makeController, ChatPanelOptions options, QWidget* parent = nullptr);
    ~ChatPanel() override;

    // The owner's rebuild: the same key keeps the chat (the other options take effect now);
    // another key disposes the controller and opens the new chat.
    void setOptions(ChatPanelOptions options);
    const ChatPanelOptions& options() const { return _options; }

    ChatController& controller() const { return *_chat; }
    bool isDirect() const { return _direct; }
    PaintedList* list() const { return _list; }
    const MessageRows& rows() const { return _rows; }
    // The body shown now: the spinner, the error, the list or the empty text.
    enum class Body { loading, error, list, empty };
    Body body() const { return _body; }
    QString errorText() const;
    GhostButton* retryButton() const { return _retry; }
    ChatComposer* composer() const { return _composer; }
    QString typingText() const { return _typingText; }
    QString emptyText() const;
    // The spinner over the top row while an older page loads.
    bool olderSpinnerShown() const;

    // The message menu of a row, as it would open.
    std::vector<PopupMenuItem> menuItems(const QString& messageId) const;
    // Opens the row's menu at `at` (the list's coordinates); nothing for a row without actions.
    void openMenu(const QString& messageId, QPoint at);
    // Runs a menu choice on a message.
    void act(const QString& messageId, MessageAct act);
    // The delete confirmation and the deletion, for me or for both.
    QCoro::Task<void> confirmDelete(ChatMessage message, bool forBoth);
    void setConfirmDelete(ConfirmDelete confirm) { _confirm = std::move(confirm); }

    // The pictures and voice players of the rows (tests give it their player and loader).
    ChatMedia& media() const { return *_media; }
    void setImagePicker(PickImage pick) { _pick = std::move(pick); }
    void setImagePreview(PreviewImage preview) { _preview = std::move(preview); }
    void setImageViewer(ViewImage view) { _view = std::move(view); }
    void setBrowser(Browser& browser) { _browser = &browser; }
    // The image button: pick, preview with a caption, send.
    QCoro::Task<void> pickImage();

    // The edit target's id as last loaded into the composer (none while not editing).
    const std::optional<QString>& editingId() const { return _editingId; }

Q_SIGNALS:
    // The composer is to take the focus (a reply or an edit started).
    void composerFocusRequested();
    // The composer's text is to be replaced (an edit loaded its text, an ended edit or a new
    // chat cleared it).
    void composerTextRequested(const QString& text);

private:
    void _makeController();
    void _dropController();
    void _onChat();
    void _sync();
    void _placeSpinner();
    void _dropFarVoices();
    ChatViewer _viewer() const;
    const ChatRow* _row(const QString& messageId) const;
    void _toastError(const std::optional<QString>& text);
    void _activateMedia(const QString& messageId, int area);
    std::optional<PendingUpload> _upload() const;

    Session& _session;
    MakeController _makeControllerFn;
    ChatPanelOptions _options;
    ConfirmDelete _confirm;
    PickImage _pick;
    PreviewImage _preview;
    ViewImage _view;
    Browser* _browser = nullptr;
    ChatMedia* _media = nullptr;
    QTimer* _uploadTicker = nullptr;  // runs the upload row's waiting bar until the first report
    double _uploadPhase = 0;
    std::unique_ptr<ChatController> _chat;
    QMetaObject::Connection _chatConnection;
    bool _direct = false;
    quint64 _generation = 0;  // counts controllers, so a late result knows its chat is gone
    int _lastCount = 0;
    std::optional<QString> _editingId;
    Body _body = Body::loading;
    QString _typingText;

    MessageRows _rows;
    QWidget* _header = nullptr;
    QStackedLayout* _stack = nullptr;
    Spinner* _loadingSpinner = nullptr;
    QWidget* _errorPage = nullptr;
    TextBlock* _error = nullptr;
    GhostButton* _retry = nullptr;
    PaintedList* _list = nullptr;
    Spinner* _olderSpinner = nullptr;
    TextBlock* _empty = nullptr;
    TextBlock* _typing = nullptr;
    ChatComposer* _composer = nullptr;
};

}  // namespace vell
