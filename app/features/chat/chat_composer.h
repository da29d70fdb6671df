#pragma once

#include "core/vell_models.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace vell {

class AppTextArea;
class ChatController;
class LiveLevels;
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

// The recording's live input levels, newest at the end edge.
class LiveLevels : public QWidget {
    Q_OBJECT
public:
    explicit LiveLevels(QWidget* parent = nullptr);
    void setLevels(std::vector<double> levels);
    const std::vector<double>& levels() const { return _levels; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> _levels;
};

// The bottom of a chat: the reply or edit banner, a voice message whose send failed (kept with
// send and discard), and either the composer row (the image button, the text field and the send
// or record button) or, while recording, the recording bar with the elapsed time and the live
// levels. Sending, saving an edit, recording and the typing signal go to the panel's controller;
// failures to `toastError`. Picking an image is the panel's (imageRequested).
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
    RoundIconButton* recordButton() const { return _record; }
    RoundIconButton* imageButton() const { return _image; }
    // The round button the row ends with now: send (or save) with text or an edit, else record.
    RoundIconButton* endButton() const;
    QWidget* recordingBar() const { return _recordingBar; }
    QString recordingTime() const;
    const LiveLevels* liveLevels() const { return _levels; }
    RoundIconButton* recordingSend() const { return _recordSend; }
    RoundIconButton* recordingCancel() const { return _recordCancel; }
    QWidget* keptVoiceStrip() const { return _kept; }
    RoundIconButton* keptSend() const { return _keptSend; }
    RoundIconButton* keptDiscard() const { return _keptDiscard; }
    QWidget* banner() const { return _banner; }
    std::optional<ComposerBanner> bannerShown() const { return _bannerShown; }
    QString hint() const { return _hint; }

    // Enter: sends the text, or saves the edit.
    void send();
    // Escape: ends the edit, else the reply.
    void cancel();
    void startRecording();
    // Ends the recording (or acts on the kept voice message): sends it, or drops it silently.
    void stopRecording(bool send);

Q_SIGNALS:
    void imageRequested();

private:
    std::function<void(const std::optional<QString>&)> _toastError;
    ChatController* _chat = nullptr;
    quint64 _generation = 0;  // counts controllers, so a late result knows its chat is gone
    QWidget* _banner = nullptr;
    TextBlock* _bannerTitle = nullptr;
    TextBlock* _bannerPreview = nullptr;
    std::optional<ComposerBanner> _bannerShown;
    AppTextArea* _field = nullptr;
    RoundIconButton* _image = nullptr;
    RoundIconButton* _send = nullptr;
    RoundIconButton* _record = nullptr;
    QWidget* _row = nullptr;
    QStackedLayout* _bottom = nullptr;
    QWidget* _recordingBar = nullptr;
    TextBlock* _recordTime = nullptr;
    LiveLevels* _levels = nullptr;
    RoundIconButton* _recordSend = nullptr;
    RoundIconButton* _recordCancel = nullptr;
    QWidget* _kept = nullptr;
    TextBlock* _keptTitle = nullptr;
    TextBlock* _keptError = nullptr;
    RoundIconButton* _keptSend = nullptr;
    RoundIconButton* _keptDiscard = nullptr;
    QString _hint;
};

}  // namespace vell
