/*
 * Lets the user write, edit, reply and record voice messages for one chat at a time, with the
 * ChatController holding the state behind it. Control runs in a loop: a button or key calls the
 * controller, and sync() reads the controller back and rewrites the banner, the hint, the buttons
 * and the recording bar from it. The constructor builds the widgets once and later changes only
 * show, hide or relabel them. Sending, saving and recording run as coroutines that may finish
 * after the composer is gone or has moved to another chat, so they check a weak pointer and a
 * generation number before touching the widgets. The painted cards and the level meter hold just
 * enough state to draw themselves.
 */
#include "features/chat/chat_composer.h"

#include "core/chat_controller.h"
#include "core/palette.h"
#include "features/chat/chat_media.h"
#include "features/chat/chat_styles.h"
#include "ui/animation.h"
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
#include <QRadialGradient>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vell {

namespace {

constexpr int maxLength = 2000;

// The text wins over the kind, so an image with a caption shows its caption. A message with
// neither text nor image counts as voice in a reply, but gives an empty string while editing, and
// sync() then hides the preview line.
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
    // A plain field with no setter: whoever changes it must also call update(), as sync() does.
    // Both the painting here and the title's color function read it.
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
        // The bar is a plain rectangle, so the clip is what rounds its outer corners to match the
        // card. The save and restore around it keep the clip from reaching later drawing.
        p.setClipPath(path);
        const QRectF bar(card.left(), card.top(), st::composer.bannerBar, card.height());
        p.fillRect(mirroredIn(bar, card, layoutDirection()), color);
        p.restore();
    }
};

// The recording bar's box, tinted and outlined in `danger`.
class RecordingCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = st::composer.recordRadius;
        QPainterPath path;
        // The half pixel inset centers the 1 px outline on pixel middles and keeps it inside the
        // widget. At a width of 100 the path runs from 0.5 to 99.5, and the stroke covers exactly
        // 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        p.fillPath(path, withAlpha(palette.danger, st::composer.recordTintAlpha));
        p.setPen(QPen(withAlpha(palette.danger, st::composer.recordOutlineAlpha), 1));
        p.drawPath(path);
    }
};

// A dot in `danger` whose glow breathes while the recording runs.
class BreathingDot : public QWidget {
public:
    // The widget is as wide as the dot plus the glow on both sides, so the glow is not cut off: a
    // dot of 8 with a glow of 4 would need 16. Each animation step only asks for a repaint;
    // paintEvent() reads the value itself.
    explicit BreathingDot(QWidget* parent) : QWidget(parent), _pulse(st::composer.pulseDuration, this) {
        const int side = int(st::composer.pulseDot + 2 * st::composer.pulseGlow);
        setFixedSize(side, side);
        connect(&_pulse, &Animation::valueChanged, this, [this] { update(); });
    }

protected:
    // The pulse is tied to visibility, not to the recording state. The stacked layout hides the
    // page that is not current, so the animation stops by itself when the recording bar goes away.
    void showEvent(QShowEvent*) override { _pulse.repeat(true); }
    void hideEvent(QHideEvent*) override { _pulse.stop(); }
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        // Maps the animation value from 0..1 onto the minimum opacity..1, so the dot never fades
        // out fully. With a minimum of 0.4, a value of 0.5 gives 0.7.
        const double opacity = st::composer.pulseMinOpacity + (1 - st::composer.pulseMinOpacity) * _pulse.value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        const QPointF centre = QRectF(rect()).center();
        const double dot = st::composer.pulseDot / 2;
        QRadialGradient glow(centre, dot + st::composer.pulseGlow);
        // The fade starts at the dot's edge instead of the center. The stop is a share of the
        // whole radius: a dot radius of 4 with a glow of 4 puts it at 0.5. Inside it the color is
        // constant, and the solid dot is drawn over that part.
        glow.setColorAt(dot / (dot + st::composer.pulseGlow), withAlpha(palette.danger, st::composer.pulseGlowAlpha));
        glow.setColorAt(1, withAlpha(palette.danger, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, dot + st::composer.pulseGlow, dot + st::composer.pulseGlow);
        p.setBrush(palette.danger);
        p.drawEllipse(centre, dot, dot);
    }

private:
    Animation _pulse;
};

}  // namespace

LiveLevels::LiveLevels(QWidget* parent) : QWidget(parent) {
    setFixedHeight(int(st::composer.levelsHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Replaces the whole series instead of appending, so the caller passes the full list each time.
// The bars are laid out again on the next paint, for the width at that moment.
void LiveLevels::setLevels(std::vector<double> levels) {
    _levels = std::move(levels);
    update();
}

void LiveLevels::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    for (const LiveBar& bar : liveBars(_levels, w, h)) {
        p.setPen(QPen(withAlpha(palette.danger, bar.alpha), 3, Qt::SolidLine, Qt::RoundCap));
        // The round caps of the 3 px pen add 1.5 px at both ends, so the line is shortened by that
        // much. A bar of height 10 gives a half of 3.5: a line of 7 plus 3 of caps. A bar of
        // height 2 would give -0.5 and swap the ends, hence the floor at 0.
        const double half = std::max(0.0, bar.height / 2 - 1.5);
        // The newest level sits at the end edge, so right to left it is at the left.
        const double x = layoutDirection() == Qt::RightToLeft ? w - bar.x : bar.x;
        p.drawLine(QPointF(x, h / 2 - half), QPointF(x, h / 2 + half));
    }
}

std::optional<ComposerBanner> composerBanner(const std::optional<ChatMessage>& editing,
                                             const std::optional<ChatMessage>& replyTo) {
    // Editing is tested first, so when both an edit and a reply are set the banner shows the edit.
    if (editing) return ComposerBanner{true, QStringLiteral("ویرایش پیام"), previewOf(*editing, false)};
    if (replyTo) {
        // A message without a sender still gets a complete title, with a general word in place of
        // the name.
        const QString who = replyTo->sender ? replyTo->sender->name() : QStringLiteral("پیام");
        return ComposerBanner{false, QStringLiteral("پاسخ به ") + who, previewOf(*replyTo, true)};
    }
    return std::nullopt;
}

// Stacks three parts from top to bottom: the edit or reply banner, the card for an unsent voice
// message, and the input row or the recording bar. The error callback is also called after a
// success, with an empty optional, so it must accept that.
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
    // The color function reads the card's editing flag whenever it runs, so one text block serves
    // both kinds of banner and takes the same color as the bar.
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

    // A voice message whose send failed: sent again or discarded here.
    _kept = new BannerCard(this);
    auto* keptRow = new QHBoxLayout(_kept);
    keptRow->setContentsMargins(st::composer.bannerPadding);
    keptRow->setSpacing(int(st::composer.rowGap));
    auto* keptTexts = new QVBoxLayout();
    keptTexts->setSpacing(int(st::composer.bannerLineGap));
    _keptTitle = new TextBlock(
        QString(),
        [](const LumvanePalette& p) {
            return appTextStyle(st::composer.keptTitleSize, {.color = p.text, .weight = st::composer.keptTitleWeight});
        },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .elide = true}, _kept);
    _keptError = new TextBlock(
        QString(), [](const LumvanePalette& p) { return appTextStyle(st::composer.keptErrorSize, {.color = p.danger}); },
        {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true, .maxLines = 2}, _kept);
    keptTexts->addWidget(_keptTitle);
    keptTexts->addWidget(_keptError);
    keptRow->addLayout(keptTexts, 1);
    // Both buttons of this card go through the same stopRecording() as the recording bar. The two
    // never compete, because sync() shows this card only while nothing is being recorded.
    _keptDiscard = new RoundIconButton({.icon = QStringLiteral("delete"),
                                        .onTap = [this] { stopRecording(false); },
                                        .tooltip = QStringLiteral("دور انداختن"),
                                        .size = st::composer.keptButton},
                                       _kept);
    _keptSend = new RoundIconButton({.icon = QStringLiteral("send"),
                                     .onTap = [this] { stopRecording(true); },
                                     .tooltip = QStringLiteral("ارسال دوباره"),
                                     .filled = true,
                                     .size = st::composer.keptButton},
                                    _kept);
    keptRow->addWidget(_keptDiscard, 0, Qt::AlignVCenter);
    keptRow->addWidget(_keptSend, 0, Qt::AlignVCenter);
    _kept->hide();
    column->addWidget(_kept);

    auto* bottomHost = new QWidget(this);
    auto* bottom = new QStackedLayout(bottomHost);
    column->addWidget(bottomHost);

    _row = new QWidget(bottomHost);
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(int(st::composer.rowInset), 0, int(st::composer.rowInset), 0);
    row->setSpacing(int(st::composer.rowGap));
    _image = new RoundIconButton({.icon = QStringLiteral("image"),
                                  .onTap = [this] { Q_EMIT imageRequested(); },
                                  .tooltip = QStringLiteral("ارسال عکس"),
                                  .size = st::composer.sendSize},
                                 _row);
    row->addWidget(_image, 0, Qt::AlignBottom);
    _field = new AppTextArea({.hint = QStringLiteral("پیام بنویس…"),
                              .minLines = 1,
                              .maxLines = 5,
                              .maxLength = maxLength,
                              .showCounter = false,
                              .onSubmit = [this] { send(); },
                              .onEscape = [this] { cancel(); }},
                             _row);
    // The two signals have separate jobs: textEdited reports to the controller, and textChanged
    // refreshes the composer. The controller is looked up at the time of the signal, so the
    // connection stays valid when setController() swaps it.
    connect(_field, &AppTextArea::textEdited, this, [this](const QString& text) {
        if (_chat) _chat->onTextChanged(text);
    });
    // Whether the send or the record button shows depends on the field being blank, so a change of
    // text needs a full sync().
    connect(_field, &AppTextArea::textChanged, this, [this] { sync(); });
    row->addWidget(_field, 1, Qt::AlignBottom);
    _send = new RoundIconButton({.icon = QStringLiteral("send"),
                                 .onTap = [this] { send(); },
                                 .tooltip = QStringLiteral("ارسال"),
                                 .filled = true,
                                 .size = st::composer.sendSize},
                                _row);
    row->addWidget(_send, 0, Qt::AlignBottom);
    _record = new RoundIconButton({.icon = QStringLiteral("mic"),
                                   .onTap = [this] { startRecording(); },
                                   .tooltip = QStringLiteral("ضبط پیام صوتی"),
                                   .size = st::composer.sendSize},
                                  _row);
    row->addWidget(_record, 0, Qt::AlignBottom);
    // This must be added before the recording bar: sync() picks the pages by number, 0 for this
    // row and 1 for the bar.
    bottom->addWidget(_row);

    // The recording bar: cancel, the breathing dot, the time, the live levels and send.
    auto* barHost = new QWidget(bottomHost);
    auto* barHostRow = new QHBoxLayout(barHost);
    barHostRow->setContentsMargins(int(st::composer.rowInset), 0, int(st::composer.rowInset), 0);
    _recordingBar = new RecordingCard(barHost);
    barHostRow->addWidget(_recordingBar);
    auto* bar = new QHBoxLayout(_recordingBar);
    bar->setContentsMargins(st::composer.recordPadding);
    bar->setSpacing(int(st::composer.recordGap));
    _recordCancel = new RoundIconButton({.icon = QStringLiteral("delete"),
                                         .onTap = [this] { stopRecording(false); },
                                         .tooltip = QStringLiteral("لغو"),
                                         .size = st::composer.recordButton},
                                        _recordingBar);
    bar->addWidget(_recordCancel);
    auto* timeBox = new QHBoxLayout();
    timeBox->setSpacing(0);
    timeBox->addWidget(new BreathingDot(_recordingBar));
    _recordTime = new TextBlock(
        secondsClock(0),
        [](const LumvanePalette& p) {
            return appTextStyle(st::composer.recordTimeSize, {.color = p.danger, .weight = st::composer.recordTimeWeight});
        },
        {.alignment = Qt::AlignLeading | Qt::AlignVCenter}, _recordingBar);
    timeBox->addWidget(_recordTime);
    bar->addLayout(timeBox);
    _levels = new LiveLevels(_recordingBar);
    bar->addWidget(_levels, 1);
    _recordSend = new RoundIconButton({.icon = QStringLiteral("send"),
                                       .onTap = [this] { stopRecording(true); },
                                       .tooltip = QStringLiteral("ارسال پیام صوتی"),
                                       .filled = true,
                                       .size = st::composer.recordButton},
                                      _recordingBar);
    bar->addWidget(_recordSend);
    bottom->addWidget(barHost);
    // Set last on purpose. sync() takes a null _bottom to mean that widgets are still missing and
    // returns, so a text signal during construction cannot reach a null pointer.
    _bottom = bottom;
}

// The pointer is kept raw and sync() dereferences it, so the controller must live until another
// one, or null, is set here. Null gives an idle composer. Raising the generation disowns running
// requests: one started at generation 3 finds 4 when it returns and shows no toast.
void ChatComposer::setController(ChatController* controller) {
    _chat = controller;
    ++_generation;
    sync();
}

QString ChatComposer::text() const { return _field->text(); }
void ChatComposer::setText(const QString& text) { _field->setText(text); }
void ChatComposer::focusInput() { _field->input()->setFocus(Qt::OtherFocusReason); }

// Derives the widgets' state afresh from the controller and the field, so calling it repeatedly
// does no harm. After a change in the controller, the composer shows the old state until this
// runs.
void ChatComposer::sync() {
    if (!_bottom) return;  // still being built
    const bool editing = _chat && _chat->editing();
    _bannerShown = _chat ? composerBanner(_chat->editing(), _chat->replyTo()) : std::nullopt;
    if (_bannerShown) {
        // The cast holds because the constructor stores a BannerCard in _banner. The flag is set
        // before the title so that its color function finds the new kind.
        static_cast<BannerCard*>(_banner)->editing = _bannerShown->editing;
        _bannerTitle->setText(_bannerShown->title);
        _bannerPreview->setText(_bannerShown->preview);
        _bannerPreview->setVisible(!_bannerShown->preview.isEmpty());
        _banner->show();
        // show() does nothing on a card that is already visible. When a reply turns into an edit,
        // this repaint is what changes the bar and the tint.
        _banner->update();
    } else {
        _banner->hide();
    }
    const bool uploading = _chat && _chat->uploading();
    const QString hint = uploading ? QStringLiteral("در حال ارسال…")
                         : editing ? QStringLiteral("متن جدید پیام…")
                                   : QStringLiteral("پیام بنویس…");
    // sync() runs on text changes too, so the hint is passed on only when it differs from the last
    // one.
    if (hint != _hint) {
        _hint = hint;
        _field->setHint(hint);
    }
    _field->setFocusColor(editing ? std::optional<QColor>(st::composer.editAmber) : std::nullopt);
    _send->setIcon(editing ? QStringLiteral("check") : QStringLiteral("send"));
    _send->setTooltip(editing ? QStringLiteral("ذخیرهٔ ویرایش") : QStringLiteral("ارسال"));
    // While editing, the save button stays even when the field is blank. Otherwise spaces count as
    // nothing: a field holding only two spaces shows the microphone, and one letter brings the
    // send button.
    const bool sends = editing || !_field->text().trimmed().isEmpty();
    _send->setVisible(sends);
    _record->setVisible(!sends);
    _record->setEnabled(!uploading);
    _image->setVisible(!editing);
    _image->setEnabled(!uploading);

    const bool recording = _chat && _chat->recording();
    _bottom->setCurrentIndex(recording ? 1 : 0);
    if (recording) {
        _recordTime->setText(secondsClock(_chat->recordSeconds()));
        _levels->setLevels(_chat->levels());
    }
    // A running recording hides the kept message, and it comes back once the recording has ended
    // if the controller still holds it.
    const std::optional<KeptVoice> kept = _chat && !recording ? _chat->keptVoice() : std::nullopt;
    _kept->setVisible(kept.has_value());
    if (kept) {
        _keptTitle->setText(QStringLiteral("پیام صوتی ") + secondsClock(kept->seconds) + QStringLiteral(" ارسال نشد"));
        _keptError->setText(kept->error);
        _keptError->setVisible(!kept->error.isEmpty());
        _keptSend->setEnabled(!uploading);
        _keptDiscard->setEnabled(!uploading);
    }
}

// isVisibleTo() tells whether the button would show if the row did. Plain isVisible() would be
// false for both buttons while the recording bar covers the row or the window is not shown yet.
RoundIconButton* ChatComposer::endButton() const { return _send->isVisibleTo(_row) ? _send : _record; }

QString ChatComposer::recordingTime() const { return _recordTime->text(); }

void ChatComposer::startRecording() {
    if (!_chat || _chat->uploading()) return;
    QPointer<ChatComposer> self(this);
    // The lambda captures nothing and takes its data as parameters. Parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone by the time
    // the coroutine resumes.
    spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> starting = chat->startRecording();
        const std::optional<QString> failure = co_await std::move(starting);
        // The weak pointer must be tested first, since reading the generation needs a living
        // composer. The second test drops results that belong to an earlier setController().
        if (self && self->_generation == generation) self->_toastError(failure);
    }(self, _chat, _generation), "chat record");
}

// Ends a recording or settles a kept voice message: true sends it, false throws it away.
void ChatComposer::stopRecording(bool send) {
    if (!_chat) return;
    QPointer<ChatComposer> self(this);
    spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation, bool send) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> stopping = chat->stopRecording(send);
        const std::optional<QString> failure = co_await std::move(stopping);
        // Cancelling reports nothing, whatever happens.
        if (send && self && self->_generation == generation) self->_toastError(failure);
    }(self, _chat, _generation, send), "chat stop recording");
}

// The controller decides between a new message and an edit. The text is read before anything else
// because the first branch empties the field, and it is passed on untrimmed.
void ChatComposer::send() {
    if (!_chat) return;
    const QString text = _field->text();
    QPointer<ChatComposer> self(this);
    ChatController* chat = _chat;
    const quint64 generation = _generation;
    if (!chat->editing()) {
        // The field is emptied before the request starts, so the next message can be typed while
        // this one is on its way.
        _field->setText(QString());
        focusInput();
        spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation, QString text) -> QCoro::Task<void> {
            // The text is copied here, not moved as in the edit below, because it is needed again
            // if the send fails.
            QCoro::Task<std::optional<QString>> sending = chat->sendText(text);
            const std::optional<QString> failure = co_await std::move(sending);
            if (!self || self->_generation != generation) co_return;
            self->_toastError(failure);
            // A refused message comes back into the composer for another try, unless the user
            // has started a new one meanwhile: what was typed is never lost.
            if (failure && self->_field->text().isEmpty() && !chat->editing()) self->_field->setText(text);
        }(self, chat, generation, text), "chat send");
        return;
    }
    // Unlike a new message, the edited text stays in the field during the save, so a failure has
    // nothing to restore here. Focus returns to the field after success and failure alike.
    spawn([](QPointer<ChatComposer> self, ChatController* chat, quint64 generation, QString text) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> saving = chat->saveEdit(std::move(text));
        const std::optional<QString> failure = co_await std::move(saving);
        if (!self || self->_generation != generation) co_return;
        self->_toastError(failure);
        self->focusInput();
    }(self, chat, generation, text), "chat edit");
}

// One call clears one thing, the edit before the reply, matching the order in which the banner
// shows them. With neither set it does nothing. Only the controller is changed; the banner follows
// at the next sync().
void ChatComposer::cancel() {
    if (!_chat) return;
    if (_chat->editing()) {
        _chat->setEditing(std::nullopt);
    } else if (_chat->replyTo()) {
        _chat->setReplyTo(std::nullopt);
    }
}

}  // namespace vell
