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
        const QColor color = editing ? st::composer.editAmber : palette.accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(st::composer.bannerInset, st::composer.bannerInsetY, -st::composer.bannerInset,
                                                       -st::composer.bannerInsetY);
        QPainterPath path;
        path.addRoundedRect(card, st::composer.bannerRadius, st::composer.bannerRadius);
        p.fillPath(path, withAlpha(color, st::composer.bannerTintAlpha));
        p.save();
        p.setClipPath(path);
        const QRectF bar(card.left(), card.top(), st::composer.bannerBar, card.height());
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
    column->setContentsMargins(0, 0, 0, int(st::composer.bottomPadding));
    column->setSpacing(int(st::composer.bannerGap));

    auto* card = new BannerCard(this);
    _banner = card;
    auto* bannerRow = new QHBoxLayout(card);
    bannerRow->setContentsMargins(st::composer.bannerPadding);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(int(st::composer.bannerLineGap));
    _bannerTitle = new TextBlock(
        QString(),
        [card](const LumvanePalette& p) {
            return appTextStyle(st::composer.bannerTitleSize, {.color = card->editing ? st::composer.editAmber : p.accent,
                                                               .weight = st::composer.bannerTitleWeight});
        },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .elide = true}, card);
    _bannerPreview = new TextBlock(
        QString(), [](const LumvanePalette& p) { return appTextStyle(st::composer.bannerPreviewSize, {.color = p.textMuted}); },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = st::composer.bannerPreviewLines}, card);
    texts->addWidget(_bannerTitle);
    texts->addWidget(_bannerPreview);
    bannerRow->addLayout(texts, 1);
    auto* close = new RoundIconButton({.icon = QStringLiteral("close"),
                                       .onTap = [this] { cancel(); },
                                       .tooltip = QStringLiteral("لغو (Esc)"),
                                       .size = st::composer.closeSize},
                                      card);
    bannerRow->addWidget(close, 0, Qt::AlignTop);
    card->hide();
    column->addWidget(card);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(int(st::composer.rowInset), 0, int(st::composer.rowInset), 0);
    row->setSpacing(int(st::composer.rowGap));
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
                                 .size = st::composer.sendSize},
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
    _field->setFocusColor(editing ? std::optional<QColor>(st::composer.editAmber) : std::nullopt);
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
