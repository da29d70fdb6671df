#pragma once

#include "ui/dialog_frame.h"
#include "ui/text_style.h"

#include "core/vell_models.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vell {

class AppField;
class ErrorBanner;
class RoundIconButton;
class TextBlock;

// The invite code in a bare code or an invite link: the text trimmed, cut before the first "?"
// or "#", split at "/" and "\", and the last non-empty piece. A link that ends in
// "/channels/join/" with nothing after it holds no code and gives the empty text, as does a
// text without any piece.
QString parseInviteCode(const QString& text);

struct JoinByCodeStyle {
    double titleIconGap = 12;
    double fieldGap = 14;       // explanation to field
    double errorGap = 10;       // field to error line
    double errorIconSize = 17;
    double errorIconGap = 6;
    double pasteSize = 36;
    double pasteIconSize = 20;
    Millis errorDuration{160};
    NamedTextStyle explanation{13, 500, 1.8, &LumvanePalette::textMuted};
    NamedTextStyle error{12.5, 600, 1.6, &LumvanePalette::danger};
};

namespace st {
inline const JoinByCodeStyle joinByCode{};
}  // namespace st

// Joins a channel by its invite code or link. The join itself is the opener's: it turns the code
// into the joined channel or throws. A failure is shown under the field and the dialog stays.
class JoinByCodeDialog : public DialogFrame {
    Q_OBJECT
public:
    using Join = std::function<QCoro::Task<VoiceChannel>(QString code)>;
    static const QString titleText;     // "پیوستن با کد دعوت"
    static const QString emptyError;    // "کد یا لینک دعوت را وارد کن"
    static const QString nothingToPaste;
    static const QString joinFailed;    // when a failure has no text of its own

    // The joined channel lands in `result` just before the dialog closes with it.
    using Result = std::shared_ptr<std::optional<VoiceChannel>>;
    JoinByCodeDialog(Join join, Result result = {}, QWidget* parent = nullptr);

    AppField* codeField() const { return _field; }
    RoundIconButton* pasteButton() const { return _paste; }
    DialogButton* joinButton() const { return _joinButton; }
    DialogButton* cancelButton() const { return _cancel; }
    // The error line's text; empty while none is shown.
    QString errorText() const { return _errorText; }
    bool isBusy() const { return _busy; }
    ErrorBanner* errorLine() const { return _errorLine; }

private:
    QCoro::Task<void> _submit();
    void _paste_();
    void _setError(const QString& text);
    void _setBusy(bool busy);

    Join _join;
    Result _result;
    AppField* _field = nullptr;
    RoundIconButton* _paste = nullptr;
    ErrorBanner* _errorLine = nullptr;
    DialogButton* _joinButton = nullptr;
    DialogButton* _cancel = nullptr;
    QString _errorText;
    bool _busy = false;
};

// Opens the dialog over `context`'s window: the joined channel, or none when it was closed first
// (a join that ends after that shows nothing).
QCoro::Task<std::optional<VoiceChannel>> showJoinByCode(QWidget* context, JoinByCodeDialog::Join join);

}  // namespace vell
