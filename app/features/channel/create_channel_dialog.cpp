/*
 * Asks for a channel name in a small dialog and hands the text back to an awaiting coroutine.
 * Enter and the create button both run _submit, which closes the dialog with the trimmed text, and
 * showCreateChannelDialog turns that result into an optional string.
 */
#include "features/channel/create_channel_dialog.h"

#include "ui/fields.h"

namespace vell {

namespace {
const FieldStyle nameFieldStyle = derive(st::field, [](FieldStyle& s) {
    s.textSize = 14;
    s.hintSize = 13;
    s.hintAlpha = 1.0;  // the hint in plain `textMuted`
});
}  // namespace

const QString CreateChannelDialog::titleText = QStringLiteral("ساخت کانال جدید");
const QString CreateChannelDialog::hintText = QStringLiteral("نام کانال (مثلاً تیم من)");
const QString CreateChannelDialog::createLabel = QStringLiteral("ساخت");

CreateChannelDialog::CreateChannelDialog(QWidget* parent) : DialogFrame(titleText, st::smallDialog, parent) {
    _name = new AppField({.hint = hintText,
                          .onSubmitted = [this](const QString&) { _submit(); },
                          .autofocus = true,
                          .textInputAction = TextInputAction::done,
                          .maxLength = maxNameLength,
                          .showCounter = true,
                          .style = nameFieldStyle});
    setBody(_name);
    addCancelButton();
    // Always active, also while the field is empty.
    _create = addButton(createLabel, st::dialogFilledButton, [this] { _submit(); });
}

// A field of blanks ends as an empty string, which is a result and not a cancel, so callers have
// to tell the two apart.
void CreateChannelDialog::_submit() { finish(_name->text().trimmed()); }

QCoro::Task<std::optional<QString>> showCreateChannelDialog(QWidget* context) {
    auto* dialog = new CreateChannelDialog;
    const std::optional<QVariant> result = co_await DialogFrame::ask(context, dialog);
    // The type check keeps a close with some other kind of value from being read as a name.
    if (!result || result->typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result->toString();
}

}  // namespace vell
