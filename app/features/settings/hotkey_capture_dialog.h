#pragma once

#include "features/settings/hotkey_capture.h"
#include "features/settings/hotkey_capture_styles.h"

#include "ui/dialog_frame.h"

#include "core/hotkeys.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

// The box that shows the captured combination, or "منتظر کلید…" while there is none.
class CaptureBox : public QWidget {
    Q_OBJECT
public:
    static const QString waitingText;  // "منتظر کلید…"

    explicit CaptureBox(QWidget* parent = nullptr);

    void setShown(const std::optional<Hotkey>& hotkey);
    // The text on the box.
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureBoxStyle _st;
    std::optional<Hotkey> _shown;
};

// Records the key, combination or mouse button for one hotkey. While it is open every key
// event of its window is its own: Escape, Enter and Tab are keys like any other, and no
// shortcut fires. Only "انصراف" and a tap outside leave it without a result.
class HotkeyCaptureDialog : public DialogFrame {
    Q_OBJECT
public:
    static const QString helpText;

    explicit HotkeyCaptureDialog(const QString& title, QWidget* parent = nullptr);
    ~HotkeyCaptureDialog() override;

    CaptureBox* box() const { return _box; }
    const HotkeyCapture& capture() const { return _capture; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _ownsKeysOf(QObject* receiver) const;
    void _finishWith(const std::optional<Hotkey>& hotkey);

    HotkeyCapture _capture;
    CaptureBox* _box = nullptr;
    bool _ended = false;
};

// Opens the capture over `context`'s window with `title` (the action's label): the captured
// hotkey, or none when it was cancelled, tapped away or its window died.
QCoro::Task<std::optional<Hotkey>> showHotkeyCaptureDialog(QWidget* context, QString title);

// Keeps the hotkey service from reporting actions for as long as it lives, so the keys being
// recorded neither mute, deafen nor leave the call; puts the flag back as it found it.
class HotkeySuspension {
public:
    explicit HotkeySuspension(HotkeyService& service) : _service(service), _was(service.suspended) {
        service.suspended = true;
    }
    ~HotkeySuspension() { _service.suspended = _was; }
    HotkeySuspension(const HotkeySuspension&) = delete;
    HotkeySuspension& operator=(const HotkeySuspension&) = delete;

private:
    HotkeyService& _service;
    bool _was;
};

}  // namespace vell
