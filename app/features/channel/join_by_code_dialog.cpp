/*
 * Reads an invite code out of pasted or typed text and runs a caller-supplied join with it behind
 * a modal dialog. The Enter key and the join button both start _submit, which parses the field,
 * locks the controls through _setBusy, awaits the join and then either closes with the channel or
 * unlocks and shows the failure. Typing, pasting and submitting all report through _setError,
 * which keeps the error line and the field's error look in step. showJoinByCode shares a result
 * slot with the dialog and reads it once the dialog has closed with an answer.
 */
#include "features/channel/join_by_code_dialog.h"

#include "ui/banners.h"
#include "ui/column.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/round_icon_button.h"
#include "ui/text_block.h"

#include "core/api.h"
#include "base/tasks.h"

#include "build_config.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>

namespace vell {

QString parseInviteCode(const QString& text) {
    QString rest = text.trimmed();
    // Cutting comes before splitting, so a slash inside a query or fragment cannot become the last
    // piece: "x/channels/join/abc123?r=a/b" is first cut to "x/channels/join/abc123" and then
    // gives "abc123".
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) rest.truncate(cut);
    const QStringList pieces = rest.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return {};
    // An invite link without its code ends in ".../channels/join": "join" is no code.
    if (pieces.size() >= 2 && pieces.last() == QLatin1String("join") && pieces[pieces.size() - 2] == QLatin1String("channels")) {
        // "channels/join/" splits into two pieces and ends here. A lone "join" has one piece and
        // passes as a code; the size test also keeps the index of the piece before it in range.
        return {};
    }
    // The second trim removes spaces that stood next to a slash or the cut: "abc123 ?r=1" gives
    // "abc123". It can leave nothing, as for "x/ ?r=1", so callers must test the result for
    // emptiness.
    return pieces.last().trimmed();
}

namespace {

const DialogFrameStyle frameStyle = derive(st::smallDialog, [](DialogFrameStyle& s) {
    s.radius = 24;
    s.borderWidth = 1;
    s.titleSize = 17;
});

const FieldStyle codeFieldStyle = derive(st::field, [](FieldStyle& s) {
    s.textSize = 15;
    s.hintSize = 12.5;
    s.hintAlpha = 1.0;
});

const DialogButtonStyle joinButtonStyle = derive(st::dialogFilledButton, [](DialogButtonStyle& s) {
    s.padding = 26;
    s.height = 48;  // 13 above and below the label's line
    s.radius = 14;
    s.labelWeight = 800;
});

const RoundIconButtonStyle pasteStyle = derive(st::roundIconButton, [](RoundIconButtonStyle& s) {
    s.text = &LumvanePalette::accent;
    s.restAlpha = 0;
    // The icon's share of the button: 20 / 36, about 0.56.
    s.iconScale = st::joinByCode.pasteIconSize / st::joinByCode.pasteSize;
});

// The error line: the danger icon and the wrapped text, no box; it glides in and out.
const BannerStyle errorLineStyle = derive(st::errorBanner, [](BannerStyle& s) {
    const JoinByCodeStyle& js = st::joinByCode;
    s.paddingX = 0;
    s.paddingY = 0;
    s.fillAlpha = 0;
    s.borderAlpha = 0;
    s.iconSize = js.errorIconSize;
    s.iconGap = js.errorIconGap;
    s.textSize = js.error.size;
    s.textWeight = js.error.weight;
    s.textHeight = js.error.height;
    s.gapAbove = js.errorGap;
    s.gapBelow = 0;
    s.fadeDuration = js.errorDuration;
    s.sizeDuration = js.errorDuration;
});

}  // namespace

const QString JoinByCodeDialog::titleText = QStringLiteral("پیوستن با کد دعوت");
const QString JoinByCodeDialog::emptyError = QStringLiteral("کد یا لینک دعوت را وارد کن");
const QString JoinByCodeDialog::nothingToPaste = QStringLiteral("چیزی برای چسباندن در کلیپ‌بورد نیست");
const QString JoinByCodeDialog::joinFailed = QStringLiteral("پیوستن ممکن نشد؛ کد را بررسی کن");

JoinByCodeDialog::JoinByCodeDialog(Join join, Result result, QWidget* parent)
    : DialogFrame(titleText, frameStyle, parent), _join(std::move(join)), _result(std::move(result)) {
    const JoinByCodeStyle& js = st::joinByCode;
    setTitleLeading(new TitleIcon(QStringLiteral("link"), {}), int(js.titleIconGap));

    const QString hint = QStringLiteral("abc123  یا  ") + QString::fromUtf8(build::website) + QStringLiteral("/channels/join/…");
    // Enter and the join button spawn the same coroutine; the _busy test at its start turns a
    // second call during a running join into a no-op.
    _field = new AppField({.icon = QStringLiteral("tag"),
                           .hint = hint,
                           .onSubmitted = [this](const QString&) { spawn(_submit(), "join by code: submit"); },
                           .autofocus = true,
                           .textInputAction = TextInputAction::done,
                           .style = codeFieldStyle});
    _paste = new RoundIconButton({.icon = QStringLiteral("content_paste"),
                                  .onTap = [this] { _paste_(); },
                                  .tooltip = QStringLiteral("چسباندن از کلیپ‌بورد"),
                                  .size = js.pasteSize},
                                 nullptr, pasteStyle);
    _field->setTrailing(_paste);
    // Typing after an error takes the error line away at once.
    connect(_field, &AppField::textChanged, this, [this] { _setError(QString()); });

    // Created after the textChanged connection, which reaches it through _setError. Until a first
    // error is set, clearing compares empty with empty and returns before the line is touched.
    _errorLine = new ErrorBanner(errorLineStyle);

    auto* body = new QWidget;
    column(body, {},
           {new TextBlock(QStringLiteral("کد یا لینک کاملی که دوستت یا مدیر کانال برایت فرستاده را اینجا بگذار."), js.explanation),
            Gap{int(js.fieldGap)}, _field, _errorLine});
    setBody(body);
    _cancel = addCancelButton();
    _joinButton = addButton(QStringLiteral("پیوستن"), joinButtonStyle, [this] { spawn(_submit(), "join by code: submit"); });
}

void JoinByCodeDialog::_setError(const QString& text) {
    // Runs on each text change, so an unchanged text must not set the banner's message again.
    if (_errorText == text) return;
    _errorText = text;
    _errorLine->setMessage(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    _field->setError(!text.isEmpty());
}

// Every control is switched here, so a new one that could change the code or close the dialog
// during a join belongs here too. Needs the field and all three buttons to exist.
void JoinByCodeDialog::_setBusy(bool busy) {
    _busy = busy;
    _field->input()->setReadOnly(busy);
    _field->setEnabled(!busy);
    // While busy the paste button gets an empty handler; afterwards the handler is built anew.
    // _paste_ also tests _busy itself.
    _paste->setOnTap(busy ? std::function<void()>() : [this] { _paste_(); });
    _cancel->setDisabled(busy);
    _joinButton->setDisabled(busy);
    _joinButton->setBusy(busy);
}

// Everything needed after the await is copied into locals first, since the join can outlast the
// dialog; members are touched again only after the test of `self`.
QCoro::Task<void> JoinByCodeDialog::_submit() {
    if (_busy) co_return;
    const QString code = parseInviteCode(_field->text());
    if (code.isEmpty()) {
        _setError(emptyError);
        co_return;
    }
    // Clearing the old error first means that the same failure a second time is a change for
    // _setError and is shown anew.
    _setError(QString());
    _setBusy(true);
    const QPointer<JoinByCodeDialog> self(this);
    const Join join = _join;  // the dialog may be gone when the join ends
    const Result result = _result;
    std::optional<VoiceChannel> joined;
    QString failure;
    try {
        joined = co_await join(code);
    } catch (const ApiException& e) {
        failure = e.message;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        // An exception of unknown type has no text; the empty failure becomes joinFailed below.
        failure = QString();
    }
    // Closed or destroyed during the join: the outcome is dropped, be it a channel or a failure,
    // and the result slot stays unset.
    if (!self || !self->isOpen()) co_return;
    if (joined) {
        // Stays busy: the dialog closes with the channel.
        if (result) *result = *joined;
        // The slot is filled before this call because showJoinByCode reads it as soon as the
        // answer arrives.
        finish(true);
        co_return;
    }
    // Unlocking must come before setFocus below: a disabled widget does not take the keyboard
    // focus.
    _setBusy(false);
    _setError(failure.isEmpty() ? joinFailed : failure);
    // The field lost the focus while it was inactive; the user corrects the code in it.
    _field->input()->setFocus(Qt::OtherFocusReason);
}

void JoinByCodeDialog::_paste_() {
    if (_busy) return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text().trimmed() : QString();
    if (text.isEmpty()) {
        _setError(nothingToPaste);
        return;
    }
    _field->setText(text);
    _field->input()->setCursorPosition(int(text.size()));
    // Clears the error directly, without relying on the field to report a change when the pasted
    // text equals the text already there.
    _setError(QString());
}

QCoro::Task<std::optional<VoiceChannel>> showJoinByCode(QWidget* context, JoinByCodeDialog::Join join) {
    // Shared ownership keeps the slot valid for this coroutine even when the dialog is gone by the
    // time the answer is read.
    auto result = std::make_shared<std::optional<VoiceChannel>>();
    auto* dialog = new JoinByCodeDialog(std::move(join), result);
    const std::optional<QVariant> answer = co_await DialogFrame::ask(context, dialog);
    // No answer means the dialog closed without finish(true), so the slot is not consulted.
    if (!answer) co_return std::nullopt;
    std::optional<VoiceChannel> joined = *result;
    co_return joined;
}

}  // namespace vell
