#pragma once

#include "core/vell_models.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

class AppTextArea;
class ChatController;
class RoundIconButton;
class TextBlock;

// What the banner above the composer says: the edit first, else the reply target.
struct ComposerBanner {
    bool editing = false;
    QString title;
    QString preview;
    bool operator==(const ComposerBanner&) const = default;
};
std::optional<ComposerBanner> composerBanner(const std::optional<ChatMessage>& editing,
                                             const std::optional<ChatMessage>& replyTo);

// The bottom of a chat: the reply or edit banner and the composer row (the text field and the
// send button). Sending, saving an edit and the typing signal go to the panel's controller;
// failures to `toastError`.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    ChatComposer(std::function<void(const std::optional<QString>&)> toastError, QWidget* parent = nullptr);

    // The controller of the chat shown now; none while there is none.
    void setController(ChatController* controller);
    // Follows the controller: the banner, the hint, the send button.
    void sync();

    QString text() const;
    // The panel's own changes (an edit loaded, a new chat): no typing signal.
    void setText(const QString& text);
    void focusInput();

    AppTextArea* field() const { return _field; }
    RoundIconButton* sendButton() const { return _send; }
    QWidget* banner() const { return _banner; }
    std::optional<ComposerBanner> bannerShown() const { return _bannerShown; }
    QString hint() const { return _hint; }

    // Enter: sends the text, or saves the edit.
    void send();
    // Escape: ends the edit, else the reply.
    void cancel();

private:
    std::function<void(const std::optional<QString>&)> _toastError;
    ChatController* _chat = nullptr;
    quint64 _generation = 0;  // counts controllers, so a late result knows its chat is gone
    QWidget* _banner = nullptr;
    TextBlock* _bannerTitle = nullptr;
    TextBlock* _bannerPreview = nullptr;
    std::optional<ComposerBanner> _bannerShown;
    AppTextArea* _field = nullptr;
    RoundIconButton* _send = nullptr;
    QString _hint;
};

}  // namespace vell
