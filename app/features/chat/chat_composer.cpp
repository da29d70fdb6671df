#include "features/chat/chat_composer.h"

#include "core/chat_controller.h"
#include "core/palette.h"
#include "features/chat/chat_styles.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/round_icon_button.h"
#include "ui/text_area.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include "base/tasks.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace vell {

namespace {

const QColor editAmber(0xFB, 0xBF, 0x24);  // marks an edit in progress
constexpr int maxLength = 2000;

QString previewOf(const ChatMessage& message, bool forReply) {
    if (message.body && !message.body->isEmpty()) return *message.body;
    if (message.isImage()) return QStringLiteral("📷 عکس");
    if (forReply) return QStringLiteral("🎤 پیام صوتی");
    return {};
}

// The tinted card with a bar on its start side; its color follows the banner's kind.
class BannerCard : public QWidget {
public:
    using QWidget::QWidget;
    bool editing = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        const QColor color = editing ? editAmber : palette.accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(14, 4, -14, -4);
        QPainterPath path;
        path.addRoundedRect(card, 12, 12);
        p.fillPath(path, withAlpha(color, 0.08));
        p.save();
        p.setClipPath(path);
        const QRectF bar(card.left(), card.top(), 3, card.height());
        p.fillRect(mirroredIn(bar, card, layoutDirection()), color);
        p.restore();
    }
};

}  // namespace

std::optional<ComposerBanner> composerBanner(const std::optional<ChatMessage>& editing,
                                             const std::optional<ChatMessage>& replyTo) {
    if (editing) return ComposerBanner{true, QStringLiteral("ویرایش پیام"), previewOf(*editing, false)};
    if (replyTo) {
        const QString who = replyTo->sender ? replyTo->sender->name() : QStringLiteral("پیام");
        return ComposerBanner{false, QStringLiteral("پاسخ به ") + who, previewOf(*replyTo, true)};
    }
    return std::nullopt;
}

ChatComposer::ChatComposer(std::function<void(const std::optional<QString>&)> toastError, QWidget* parent)
    : QWidget(parent), _toastError(std::move(toastError)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(6);

    auto* card = new BannerCard(this);
    _banner = card;
    auto* bannerRow = new QHBoxLayout(card);
    bannerRow->setContentsMargins(28, 10, 20, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _bannerTitle = new TextBlock(
        QString(),
        [card](const LumvanePalette& p) {
            return appTextStyle(11.5, {.color = card->editing ? editAmber : p.accent, .weight = 700});
        },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .elide = true}, card);
    _bannerPreview = new TextBlock(
        QString(), [](const LumvanePalette& p) { return appTextStyle(12, {.color = p.textMuted}); },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = 2}, card);
    texts->addWidget(_bannerTitle);
    texts->addWidget(_bannerPreview);
    bannerRow->addLayout(texts, 1);
    auto* close = new RoundIconButton({.icon = QStringLiteral("close"),
                                       .onTap = [this] { cancel(); },
                                       .tooltip = QStringLiteral("لغو (Esc)"),
                                       .size = 28},
                                      card);
    bannerRow->addWidget(close, 0, Qt::AlignTop);
    card->hide();
    column->addWidget(card);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    _field = new AppTextArea({.hint = QStringLiteral("پیام بنویس…"),
                              .minLines = 1,
                              .maxLines = 5,
                              .maxLength = maxLength,
                              .showCounter = false,
                              .onSubmit = [this] { send(); },
                              .onEscape = [this] { cancel(); }},
                             this);
    connect(_field, &AppTextArea::textEdited, this, [this](const QString& text) {
        if (_chat) _chat->onTextChanged(text);
    });
    connect(_field, &AppTextArea::textChanged, this, [this] { sync(); });
    row->addWidget(_field, 1, Qt::AlignBottom);
    _send = new RoundIconButton({.icon = QStringLiteral("send"),
                                 .onTap = [this] { send(); },
                                 .tooltip = QStringLiteral("ارسال"),
                                 .filled = true,
                                 .size = 42},
                                this);
    row->addWidget(_send, 0, Qt::AlignBottom);
    column->addLayout(row);
}

void ChatComposer::setController(ChatController* controller) {
    _chat = controller;
    ++_generation;
    sync();
}

QString ChatComposer::text() const { return _field->text(); }
void ChatComposer::setText(const QString& text) { _field->setText(text); }
void ChatComposer::focusInput() { _field->input()->setFocus(Qt::OtherFocusReason); }

void ChatComposer::sync() {
    const bool editing = _chat && _chat->editing();
    _bannerShown = _chat ? composerBanner(_chat->editing(), _chat->replyTo()) : std::nullopt;
    if (_bannerShown) {
        static_cast<BannerCard*>(_banner)->editing = _bannerShown->editing;
        _bannerTitle->setText(_bannerShown->title);
        _bannerPreview->setText(_bannerShown->preview);
        _bannerPreview->setVisible(!_bannerShown->preview.isEmpty());
        _banner->show();
        _banner->update();
    } else {
        _banner->hide();
    }
    const bool uploading = _chat && _chat->uploading();
    const QString hint = uploading ? QStringLiteral("در حال ارسال…")
                         : editing ? QStringLiteral("متن جدید پیام…")
                                   : QStringLiteral("پیام بنویس…");
    if (hint != _hint) {
        _hint = hint;
        _field->setHint(hint);
    }
    _field->setFocusColor(editing ? std::optional<QColor>(editAmber) : std::nullopt);
    _send->setIcon(editing ? QStringLiteral("check") : QStringLiteral("send"));
    _send->setTooltip(editing ? QStringLiteral("ذخیرهٔ ویرایش") : QStringLiteral("ارسال"));
}

void ChatComposer::send() {
    if (!_chat) return;
    const QString text = _field->text();
    QPointer<ChatComposer> self(this);
    ChatController* chat = _chat;
    const quint64 generation = _generation;
    if (!chat->editing()) {
        _field->setText(QString());
        focusInput();
        spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation, QString text) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> sending = chat->sendText(std::move(text));
            const std::optional<QString> failure = co_await std::move(sending);
            if (self && self->_generation == generation) self->_toastError(failure);
        }(self, chat, generation, text), "chat send");
        return;
    }
    spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation, QString text) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> saving = chat->saveEdit(std::move(text));
        const std::optional<QString> failure = co_await std::move(saving);
        if (!self || self->_generation != generation) co_return;
        self->_toastError(failure);
        self->focusInput();
    }(self, chat, generation, text), "chat edit");
}

void ChatComposer::cancel() {
    if (!_chat) return;
    if (_chat->editing()) {
        _chat->setEditing(std::nullopt);
    } else if (_chat->replyTo()) {
        _chat->setReplyTo(std::nullopt);
    }
}

}  // namespace vell
