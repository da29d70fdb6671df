/*
 * Lays out a chat's header, message list, typing line and composer, and drives them from one
 * controller. Each change the controller reports goes through _onChat to _sync, which picks the
 * page to show and rebuilds the rows from the controller's messages. Presses on rows go the other
 * way, through act and _activateMedia, to the controller, the media or a dialog. Another chat key
 * replaces the controller, and a generation number lets waiting coroutines notice that. The rows
 * point into the controller's messages, so they must be emptied before it is destroyed.
 */
#include "features/chat/chat_panel.h"

#include "core/session.h"
#include "features/chat/chat_composer.h"
#include "features/chat/chat_dialogs.h"
#include "features/chat/chat_media.h"
#include "core/api.h"
#include "platform/browser.h"
#include "core/vell_app.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/kit.h"
#include "ui/mirror.h"
#include "ui/painted_list.h"
#include "ui/palette_scope.h"
#include "ui/popup_menu.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "base/tasks.h"

#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vell {

namespace {

// The colour is looked up at each paint, so a palette change needs no more than a repaint.
class Divider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), paletteOf(this).border);
    }
};

// Selecting inside a message body, as selectable text does: a left press on a body starts the
// selection there, dragging extends it within that body, Ctrl+C copies it, a press anywhere
// else clears it. The list's own clicks and hover go on as before.
class BodySelection : public QObject {
public:
    BodySelection(PaintedList* list, MessageRows& rows) : QObject(list), _list(list), _rows(rows) {
        list->installEventFilter(this);
    }

protected:
    // Sees the list's events first and returns false for all but a completed copy, so the list
    // still handles its own presses, moves and keys.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            // Cleared before the hit test, so a press outside a body leaves nothing selected.
            _rows.clearSelection();
            _key = _list->keyAt(e->position().toPoint());
            const std::optional<int> at = _key.isEmpty() ? std::nullopt : _cursorAt(_key, e->position(), true);
            if (!at) {
                _key.clear();
                break;
            }
            _anchor = *at;
            _list->setFocus(Qt::MouseFocusReason);  // for Ctrl+C
            break;
        }
        case QEvent::MouseMove: {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (_key.isEmpty() || !(e->buttons() & Qt::LeftButton)) break;
            // The hit test is loose here, so a drag may leave the body's box and still extend the
            // selection; the anchor stays where the press was.
            if (const std::optional<int> at = _cursorAt(_key, e->position(), false)) _rows.setSelection(_key, _anchor, *at);
            break;
        }
        case QEvent::MouseButtonRelease:
            // Ends the drag only. The selection itself stays in the rows for a later copy.
            _key.clear();
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                const QString text = _rows.selectedText();
                // With nothing selected the key press goes on to the list.
                if (text.isEmpty()) break;
                QGuiApplication::clipboard()->setText(text);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The character under `pos` in the body of `key`'s row; with `inside`, none unless the point
    // is on the body itself.
    std::optional<int> _cursorAt(const QString& key, QPointF pos, bool inside) const {
        // An index of -1 means the row is no longer listed, which can happen when the rows are
        // rebuilt during a drag.
        int index = -1;
        for (int i = 0; i < _rows.rowCount() && index < 0; ++i)
            if (_rows.rowKey(i) == key) index = i;
        const QRect row = _list->rowRect(key);
        if (index < 0 || row.isEmpty()) return std::nullopt;
        const QRectF body = _rows.bodyRect(index, row.width());
        if (body.isEmpty()) return std::nullopt;
        // The row is laid out left to right; the screen may show it mirrored.
        const QPointF local = pos - QPointF(row.topLeft());
        // In a right-to-left list 600 wide, a point at x 100 on screen is at 500 in the row's own
        // layout.
        const QPointF ltr(_list->layoutDirection() == Qt::RightToLeft ? row.width() - local.x() : local.x(), local.y());
        if (inside && !body.contains(ltr)) return std::nullopt;
        // The body's own layout is not mirrored: its lines sit in the placed box as on screen.
        QPointF inBody = ltr - body.topLeft();
        // Flips back within the box: if that body starts at 460 and is 100 wide, 500 lies 40
        // inside it and becomes 60, the distance from the box's left edge on screen.
        if (_list->layoutDirection() == Qt::RightToLeft) inBody.setX(body.width() - inBody.x());
        return _rows.bodyCursorAt(index, row.width(), inBody);
    }

    PaintedList* _list;
    MessageRows& _rows;
    QString _key;  // the body a drag selects in
    // Character index of the press; it has meaning only while the key above is set.
    int _anchor = 0;
};

}  // namespace

// The factory keeps a reference to the app and runs again whenever the chat changes, so the app
// must outlive the panel.
ChatPanel::ChatPanel(VellApp& app, ChatPanelOptions options, QWidget* parent)
    : ChatPanel(
          app.session(),
          [&app](std::unique_ptr<ChatBackend> backend, ChatController::SentCallback onSent) {
              return std::make_unique<ChatController>(app.api(), std::move(backend), app.session(), std::move(onSent));
          },
          std::move(options), parent) {}

// Builds every child before making the controller, because that step ends in _sync, which touches
// the pages, the list, the typing line and the composer.
ChatPanel::ChatPanel(Session& session, MakeController makeController, ChatPanelOptions options, QWidget* parent)
    : QWidget(parent), _session(session), _makeControllerFn(std::move(makeController)), _options(std::move(options)) {
    const ChatStyle& st = st::chat;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_options.header) {
        _header = _options.header(this);
        if (_header) column->addWidget(_header);
    }
    column->addWidget(new Divider(this));

    auto* bodyHost = new QWidget(this);
    // The pages go in as loading, error, list and empty. _sync casts the Body value to the stack
    // index, so this order and the enum's must change together.
    _stack = new QStackedLayout(bodyHost);
    column->addWidget(bodyHost, 1);

    auto* loadingPage = new QWidget(bodyHost);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    _loadingSpinner = new Spinner(loadingPage);
    loadingLayout->addWidget(_loadingSpinner, 0, Qt::AlignCenter);
    _stack->addWidget(loadingPage);

    _errorPage = new QWidget(bodyHost);
    auto* errorLayout = new QVBoxLayout(_errorPage);
    errorLayout->addStretch(1);
    _error = new TextBlock(
        QString(), [st](const LumvanePalette& p) { return appTextStyle(st.errorSize, {.color = p.danger}); },
        {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true}, _errorPage);
    errorLayout->addWidget(_error);
    errorLayout->addSpacing(int(st.errorGap));
    _retry = new GhostButton(QStringLiteral("تلاش دوباره"), _errorPage);
    // Uses the controller present at the click, so the button keeps working after a chat change.
    _retry->setClickedCallback([this] { spawn(_chat->load(), "chat retry"); });
    errorLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);
    _stack->addWidget(_errorPage);

    _media = new ChatMedia(this);
    _browser = &Browser::system();
    // The picker, preview and viewer are held as callables; pickImage and _activateMedia go
    // through these rather than calling the dialogs directly.
    _pick = [] { return vell::pickImage(chatImageLimits); };
    _preview = [](QWidget* context, PickedImage image, std::optional<QString> peer) {
        return showImagePreview(context, std::move(image), std::move(peer));
    };
    _view = [](QWidget* context, const QString& url) { openImageViewer(context, url); };
    _list = new PaintedList(_rows, bodyHost);
    _list->setAnchor(PaintedList::Anchor::bottom);
    _rows.setPaletteSource(_list);
    // Not kept in a member: the list is its parent and destroys it.
    new BodySelection(_list, _rows);
    _rows.setMedia(_media);
    ApiClient& api = _session.api();
    // A path that cannot be resolved becomes an empty address. The client is held by reference, so
    // the session must outlive the rows' use of it.
    _rows.setResolver([&api](const std::optional<QString>& path) { return api.resolveMediaUrl(path).value_or(QString()); });
    // Each signal refreshes only what shows that picture, avatar or message, without rebuilding
    // the rows.
    connect(_media, &ChatMedia::imageChanged, this, [this](const QString& url) { _rows.refreshMedia(url); });
    connect(_media, &ChatMedia::avatarChanged, this, [this](const QString& url) { _rows.refreshAvatar(url); });
    connect(_media, &ChatMedia::voiceChanged, this, [this](const QString& id) { _rows.refresh(id); });
    // Animates the upload row while no progress is known: 0.025 each 33 ms goes round in 40 ticks,
    // about 1.3 seconds.
    _uploadTicker = new QTimer(this);
    _uploadTicker->setInterval(33);
    connect(_uploadTicker, &QTimer::timeout, this, [this] {
        _uploadPhase += 0.025;
        if (_uploadPhase >= 1) _uploadPhase -= 1;
        if (std::optional<PendingUpload> upload = _upload()) {
            // Changes the phase in a copy of the rows and sets it back, which spares a full
            // rebuild from the messages at each tick. The upload row is looked for only at the
            // end.
            std::vector<ChatRow> rows = _rows.rows();
            if (!rows.empty() && rows.back().kind == ChatRow::Kind::upload) {
                rows.back().phase = _uploadPhase;
                _rows.set(std::move(rows));
            }
        }
    });
    _stack->addWidget(_list);
    // A real widget floating over the list's spinner row; _placeSpinner keeps it in step with that
    // row.
    _olderSpinner = new Spinner(_list);
    _olderSpinner->hide();

    auto* emptyPage = new QWidget(bodyHost);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    _empty = new TextBlock(
        QStringLiteral("هنوز پیامی نیست؛ اولین نفر باش 👋"),
        [st](const LumvanePalette& p) { return appTextStyle(st.emptySize, {.color = p.textMuted}); },
        {.alignment = Qt::AlignHCenter | Qt::AlignVCenter, .wrap = true}, emptyPage);
    emptyLayout->addWidget(_empty, 0, Qt::AlignCenter);
    _stack->addWidget(emptyPage);

    // A fixed strip, so typing never moves the list.
    auto* typingStrip = new QWidget(this);
    typingStrip->setFixedHeight(int(st.typingLine));
    auto* typingLayout = new QHBoxLayout(typingStrip);
    typingLayout->setContentsMargins(int(st.typingSidePadding), 0, int(st.typingSidePadding), 0);
    _typing = new TextBlock(
        QString(), [st](const LumvanePalette& p) { return appTextStyle(st.typingSize, {.color = p.textMuted}); },
        {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true}, typingStrip);
    typingLayout->addWidget(_typing);
    column->addWidget(typingStrip);

    _composer = new ChatComposer([this](const std::optional<QString>& text) { _toastError(text); }, this);
    column->addWidget(_composer);
    connect(this, &ChatPanel::composerTextRequested, _composer, &ChatComposer::setText);
    connect(this, &ChatPanel::composerFocusRequested, _composer, &ChatComposer::focusInput);
    // The composer only asks for an image; choosing, previewing and sending it happen in
    // pickImage.
    connect(_composer, &ChatComposer::imageRequested, this, [this] { spawn(pickImage(), "chat image"); });

    connect(_list, &PaintedList::scrolledNearTop, this, [this] {
        // The controller ignores the call while a page loads or when no older page exists.
        spawn(_chat->loadMore(), "chat older page");
    });
    // Sorts a press by the area hit: reply acts at once, more opens the menu under its button, and
    // the rest belongs to the media.
    connect(_list, &PaintedList::activated, this, [this](const QString& key, int area) {
        if (area == message_area::reply) {
            act(key, MessageAct::reply);
        } else if (area == message_area::more) {
            const QRect row = _list->rowRect(key);
            const int index = [&] {
                for (int i = 0; i < _rows.rowCount(); ++i)
                    if (_rows.rowKey(i) == key) return i;
                return -1;
            }();
            if (index < 0) return;
            // Areas are laid out left to right, so the rectangle is mirrored to match the screen.
            // It is relative to the row, whose own corner is added below.
            const QRectF button = mirrored(_rows.areaRect(index, message_area::more, row.width()), row.width(),
                                           _list->layoutDirection());
            // Under the button, at its start corner.
            const QPointF at = layoutDirection() == Qt::RightToLeft ? button.bottomRight() : button.bottomLeft();
            openMenu(key, row.topLeft() + at.toPoint());
        } else {
            _activateMedia(key, area);
        }
    });
    // The event brings a screen position, while openMenu takes one in the list's coordinates.
    connect(_list, &PaintedList::contextMenuRequested, this,
            [this](const QString& key, int, QPoint global) { openMenu(key, _list->mapFromGlobal(global)); });
    // Scrolling moves the rows without a controller change, so the spinner is placed again here
    // and voices now far away are let go.
    connect(_list->scrollBar(), &QScrollBar::valueChanged, this, [this] {
        _placeSpinner();
        _dropFarVoices();
    });

    // The default question before a deletion. Deleting for both sides gets a different title and a
    // message spelling out what the other side will see.
    _confirm = [](QWidget* context, bool forBoth) -> QCoro::Task<bool> {
        ConfirmRequest request;
        request.title = forBoth ? QStringLiteral("این پیام برای هر دو نفر حذف شود؟") : QStringLiteral("این پیام حذف شود؟");
        if (forBoth) {
            request.message = QStringLiteral(
                "متن یا رسانهٔ پیام برای طرف مقابل هم پاک می\u200Cشود و فقط «این پیام حذف شد» می\u200Cماند.");
        }
        request.actionLabel = QStringLiteral("حذف");
        const bool yes = co_await showConfirmDialog(context, std::move(request));
        co_return yes;
    };

    _makeController();
}

ChatPanel::~ChatPanel() { _dropController(); }

// The key is read before the backend is moved into the controller: one beginning with "direct/"
// marks a chat between two people.
void ChatPanel::_makeController() {
    std::unique_ptr<ChatBackend> backend = _options.makeBackend();
    _direct = backend->chatKey().startsWith(QStringLiteral("direct/"));
    _chat = _makeControllerFn(std::move(backend), _options.onSent);
    // Counted up for each controller, so a coroutine that noted the old number can tell its chat
    // has been replaced.
    ++_generation;
    _chatConnection = connect(_chat.get(), &Observable::changed, this, &ChatPanel::_onChat);
    _composer->setController(_chat.get());
    // Shows the new controller's state at once, without waiting for its first change.
    _sync();
}

// Takes the controller apart from the outside in: whatever listens to it or points at it lets go
// before it is disposed and destroyed. Without a controller there is nothing to do.
void ChatPanel::_dropController() {
    if (!_chat) return;
    // The listener goes first, so a disposed controller never reaches the panel.
    disconnect(_chatConnection);
    _composer->setController(nullptr);
    // The rows point at the controller's messages: they go first, with what was kept of them.
    _rows.set({});
    _rows.clearCaches();
    // The chat's players end with it.
    _media->clear();
    _chat->dispose();
    _chat.reset();
}

// With the same key the controller stays, and new options such as the peer's name or the right to
// moderate show at once. The backend factory and the sent callback are read only when a controller
// is made, so new ones wait for the next chat.
void ChatPanel::setOptions(ChatPanelOptions options) {
    const bool sameChat = options.chatKey == _options.chatKey;
    _options = std::move(options);
    if (sameChat) {
        _sync();
        return;
    }
    _dropController();
    // The old chat's count and edit must not be compared with the new one's: a stale count could
    // hide new messages from the follow check, and a stale edit id would clear the field on the
    // first change.
    _lastCount = 0;
    _editingId.reset();
    Q_EMIT composerTextRequested(QString());
    _makeController();
}

// Without a profile the id keeps its default value.
ChatViewer ChatPanel::_viewer() const {
    ChatViewer viewer;
    if (_session.profile()) viewer.selfId = _session.profile()->id;
    viewer.direct = _direct;
    viewer.canModerate = _options.canModerate;
    return viewer;
}

void ChatPanel::_onChat() {
    const int count = int(_chat->messages().size());
    // Asked before the rows change: the distance from the bottom before the new message.
    const bool follow = count > _lastCount && _body == Body::list && _list->isNearBottom();
    _sync();
    if (follow) {
        QPointer<ChatPanel> self(this);
        // After the frame that lays the new row out.
        QTimer::singleShot(0, this, [self] {
            if (self && self->_body == Body::list) self->_list->scrollToBottom();
        });
    }
    _lastCount = count;

    const std::optional<QString> editing =
        _chat->editing() ? std::optional<QString>(_chat->editing()->id) : std::nullopt;
    // Compared by id, so other changes while editing do not load the old text again over what has
    // been typed.
    if (editing != _editingId) {
        _editingId = editing;
        if (!editing) {
            Q_EMIT composerTextRequested(QString());
        } else {
            Q_EMIT composerTextRequested(_chat->editing()->body.value_or(QString()));
            Q_EMIT composerFocusRequested();
        }
    }
}

// Makes every part match the controller; it can be called at any time while there is one. Loading
// wins over the rest, and an error takes the page only when there are no messages to keep showing.
// An upload into an empty chat shows the list, so that its row is visible.
void ChatPanel::_sync() {
    const ChatController& chat = *_chat;
    if (chat.loading()) {
        _body = Body::loading;
    } else if (chat.error() && chat.messages().empty()) {
        _body = Body::error;
        _error->setText(*chat.error());
    } else if (!chat.messages().empty() || chat.uploading()) {
        _body = Body::list;
    } else {
        _body = Body::empty;
    }
    _stack->setCurrentIndex(int(_body));
    const std::optional<PendingUpload> upload = _upload();
    // Rebuilds all rows from the current messages, then drops cached data and voice players whose
    // messages are gone.
    _rows.set(MessageRows::build(chat.messages(), _viewer(), chat.loadingMore(), upload));
    _rows.dropStale();
    _media->keepOnly(chat.messages());
    const bool waiting = upload && upload->progress <= 0;
    // Started only when idle, because starting a running QTimer restarts its interval, and
    // frequent changes could keep putting off the next tick.
    if (waiting && !_uploadTicker->isActive()) _uploadTicker->start();
    if (!waiting) _uploadTicker->stop();
    _placeSpinner();

    _typingText = typingLine(chat.typingUsers(), chat.messages(), _options.peerName);
    _typing->setText(_typingText);
    _composer->sync();
}

// Centres the spinner on its row. An empty rectangle means there is no such row, and then the
// spinner hides, as it does on the other pages.
void ChatPanel::_placeSpinner() {
    const QRect row = _list->rowRect(olderSpinnerKey);
    if (row.isEmpty() || _body != Body::list) {
        _olderSpinner->hide();
        return;
    }
    const QSize size = _olderSpinner->sizeHint();
    _olderSpinner->setGeometry(QRect(row.center() - QPoint(size.width() / 2, size.height() / 2), size));
    _olderSpinner->show();
}

void ChatPanel::_dropFarVoices() {
    // On the other pages the rows have no position to judge by.
    if (_body != Body::list) return;
    // As a lazily built list discards a row scrolled far out of view, and the row its player.
    const int keep = int(st::chat.voiceKeepDistance);
    for (const QString& id : _media->voiceIds()) {
        const QRect row = _list->rowRect(id);
        if (row.isEmpty()) continue;  // no longer listed: keepOnly lets it go
        // With a distance of 100 and a list 600 high, a row starting at 701 loses its player and
        // one at 700 keeps it. A message that is playing is treated no differently.
        if (row.bottom() < -keep || row.top() > _list->height() + keep) _media->dropVoice(id);
    }
}

bool ChatPanel::olderSpinnerShown() const {
    return _chat->loadingMore() && _rows.rowCount() > 0 && _rows.rowKey(0) == olderSpinnerKey;
}

QString ChatPanel::errorText() const { return _error->text(); }
QString ChatPanel::emptyText() const { return _empty->text(); }

// The result points into the rows and is valid only until they are next set, so callers copy what
// they need before changing anything.
const ChatRow* ChatPanel::_row(const QString& messageId) const {
    for (const ChatRow& row : _rows.rows()) {
        if (row.kind == ChatRow::Kind::message && row.message->id == messageId) return &row;
    }
    return nullptr;
}

// A row that is not listed gives no items, and openMenu then opens nothing. Each act travels as an
// int and is turned back into a MessageAct when chosen.
std::vector<PopupMenuItem> ChatPanel::menuItems(const QString& messageId) const {
    std::vector<PopupMenuItem> items;
    const ChatRow* row = _row(messageId);
    if (!row) return items;
    for (const MessageMenuEntry& entry : messageMenu(row->flags)) {
        PopupMenuItem item{.label = entry.label, .value = int(entry.act), .icon = entry.icon};
        item.danger = entry.danger;
        items.push_back(std::move(item));
    }
    return items;
}

// The position is in the list's coordinates. The callback keeps the id, not the row: rows may be
// rebuilt while the menu is open, and act looks the message up again, doing nothing if it has
// gone.
void ChatPanel::openMenu(const QString& messageId, QPoint at) {
    std::vector<PopupMenuItem> items = menuItems(messageId);
    if (items.empty()) return;
    QPointer<ChatPanel> self(this);
    _list->openRowMenu(messageId, at, std::move(items), [self, messageId](std::optional<QVariant> chosen) {
        if (!self || !chosen) return;
        self->act(messageId, MessageAct(chosen->toInt()));
    });
}

void ChatPanel::act(const QString& messageId, MessageAct act) {
    const ChatRow* row = _row(messageId);
    if (!row) return;
    // Copied because setting a reply or an edit can report a change, which rebuilds the rows and
    // leaves the row pointer dangling.
    const ChatMessage message = *row->message;
    switch (act) {
    case MessageAct::reply:
        _chat->setReplyTo(message);
        Q_EMIT composerFocusRequested();
        break;
    case MessageAct::edit:
        // The text is not loaded here: _onChat sees the new edit id, then fills and focuses the
        // field.
        _chat->setEditing(message);
        break;
    case MessageAct::copy:
        QGuiApplication::clipboard()->setText(message.body.value_or(QString()));
        if (isVisible()) Toast::show(this, QStringLiteral("متن کپی شد"), {.icon = QStringLiteral("check"), .kind = ToastKind::info});
        break;
    case MessageAct::deleteMe:
        spawn(confirmDelete(message, false), "chat delete");
        break;
    case MessageAct::deleteAll:
        spawn(confirmDelete(message, true), "chat delete for both");
        break;
    }
}

// The message is held by value, since the row it came from may be gone by the time the question is
// answered.
QCoro::Task<void> ChatPanel::confirmDelete(ChatMessage message, bool forBoth) {
    QPointer<ChatPanel> self(this);
    const bool yes = co_await _confirm(this, forBoth);
    if (!self || !yes) co_return;
    // The controller that showed the message; a key change meanwhile drops the request.
    const quint64 generation = _generation;
    QCoro::Task<std::optional<QString>> deletion = _chat->deleteMessage(std::move(message), forBoth);
    const std::optional<QString> failure = co_await std::move(deletion);
    // The panel is checked before its generation is read; a failure from a chat that has since
    // been replaced is not shown in the new one.
    if (!self || _generation != generation) co_return;
    _toastError(failure);
}

// Describes the upload for the rows, or gives none when nothing is being sent. The phase comes
// from the panel's ticker, the progress from the controller.
std::optional<PendingUpload> ChatPanel::_upload() const {
    if (!_chat || !_chat->uploading()) return std::nullopt;
    return PendingUpload{_chat->uploadingKind().value_or(QStringLiteral("IMAGE")), _chat->uploadProgress(), _uploadPhase};
}

// Ignores rows that are gone or deleted. The area must also fit the message's type, so an image
// area on a voice message does nothing.
void ChatPanel::_activateMedia(const QString& messageId, int area) {
    const ChatRow* row = _row(messageId);
    if (!row || row->message->isDeleted()) return;
    const ChatMessage message = *row->message;
    const QString url = _rows.mediaAddress(message);
    if (area == message_area::image && message.isImage()) {
        _view(this, url);
    } else if (area == message_area::play && message.isVoice()) {
        _media->voice(message, url)->toggle();
    } else if (area >= message_area::waveBase && message.isVoice()) {
        // The area number carries the place pressed: if there were 100 steps, waveBase + 25 would
        // seek to 0.25. This test takes every number from waveBase up, so the other areas must
        // have numbers below it.
        _media->voice(message, url)->seekTo(double(area - message_area::waveBase) / message_area::waveSteps);
    } else if (area == message_area::browser && message.isVoice()) {
        // Only a plain web address goes to the browser.
        const QUrl address(url);
        if (opensInBrowser(address)) _browser->openUrl(address);
    }
}

// Picks, previews and sends an image, one upload at a time. Each wait may outlast the panel or its
// chat, so both are checked after it, and a picture chosen for one chat is never sent to another.
QCoro::Task<void> ChatPanel::pickImage() {
    if (!_chat || _chat->uploading()) co_return;
    QPointer<ChatPanel> self(this);
    const quint64 generation = _generation;
    try {
        QCoro::Task<std::optional<PickedImage>> picking = _pick();
        const std::optional<PickedImage> picked = co_await std::move(picking);
        // No picture means the picker was cancelled, which ends quietly. A panel hidden meanwhile
        // opens no preview.
        if (!picked || !self || !self->isVisible() || self->_generation != generation) co_return;
        QCoro::Task<std::optional<QString>> previewing = _preview(this, *picked, _options.peerName);
        const std::optional<QString> caption = co_await std::move(previewing);
        // Only a missing caption cancels; an empty one still sends the image.
        if (!caption || !self || self->_generation != generation) co_return;
        QCoro::Task<std::optional<QString>> sending = _chat->sendImage(picked->bytes, picked->name, *caption);
        const std::optional<QString> failure = co_await std::move(sending);
        if (!self || self->_generation != generation) co_return;
        _toastError(failure);
    } catch (const ApiException& e) {
        // An API error brings its own message, while other exceptions get a general one. The panel
        // is reached through the guarded pointer, as it may have been destroyed before the throw.
        if (self) self->_toastError(e.message);
    } catch (...) {
        if (self) self->_toastError(QStringLiteral("انتخاب عکس ناموفق بود"));
    }
}

// No text means the action succeeded, so results can be passed straight in. A hidden panel shows
// no toast, and the error is dropped.
void ChatPanel::_toastError(const std::optional<QString>& text) {
    if (!text || !isVisible()) return;
    Toast::show(this, *text, {.kind = ToastKind::error});
}

}  // namespace vell
