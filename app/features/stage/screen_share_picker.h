#pragma once

#include "ui/abstract_button.h"
#include "ui/tween.h"

#include "platform/capture_source_lister.h"

#include "core/voice_controller.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vell {

// The capture ladder the picker offers, where the server allows it.
inline constexpr int shareLadder[] = {480, 720, 1080};

// A capture quality as the user reads it: the height in Persian digits and "p", with the
// 60-frames suffix for 1080 and above when `fps60`.
QString qualityLabel(int height, bool fps60 = false);

// The heights of the ladder the limits allow, in ladder order, and the one chosen first.
std::vector<int> qualityChoices(const ScreenShareLimits& limits);
int firstShareHeight(const ScreenShareLimits& limits);

// Opens the picker over `context` for the call of `voice`; completes when it has closed.
QCoro::Task<void> showScreenSharePicker(QWidget* context, VoiceController& voice,
                                        CaptureSourceLister& lister = CaptureSourceLister::system());

}  // namespace vell

#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedLayout;

namespace vell {

class ChoiceChip;
class FlowLayout;
class GhostButton;
class PrimaryButton;
class RoundIconButton;
class TextBlock;

// One screen or window in the picker: its thumbnail (kept until a new one decodes, so a refresh
// does not flicker) and its name under a screen or window mark.
class SourceTile : public AbstractButton {
    Q_OBJECT
public:
    explicit SourceTile(CaptureSource source, QWidget* parent = nullptr);
    const CaptureSource& source() const { return _source; }
    void setSource(const CaptureSource& source);
    void setChosen(bool chosen);
    bool isChosen() const { return _chosen; }
    bool hasThumbnail() const { return !_thumbnail.isNull(); }

    QSize sizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureSource _source;
    QImage _thumbnail;
    bool _chosen = false;
    Tween _chosenShown;
};

// The picker's content: sources, quality and the start. Its fields are the dialog's state.
class ScreenSharePicker : public QWidget {
    Q_OBJECT
public:
    ScreenSharePicker(VoiceController& voice, CaptureSourceLister& lister, QWidget* parent = nullptr);

    const std::vector<CaptureSource>& sources() const { return _sources; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& selectedId() const { return _selectedId; }
    int height() const { return _height; }
    bool starting() const { return _starting; }

    // Reads the sources again (the refresh button).
    QCoro::Task<void> load();
    // Starts sharing the chosen source (the start button).
    QCoro::Task<void> start();
    void choose(const QString& sourceId);
    void chooseHeight(int height);

    SourceTile* tile(const QString& sourceId) const;
    std::vector<ChoiceChip*> qualityChips() const { return _chips; }
    PrimaryButton* startButton() const { return _startButton; }
    RoundIconButton* refreshButton() const { return _refresh; }
    TextBlock* errorText() const { return _errorText; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // Sharing started: the dialog closes.
    void started();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _sync();
    void _rebuildSources();
    void _close();

    VoiceController& _voice;
    CaptureSourceLister& _lister;
    std::vector<CaptureSource> _sources;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _selectedId;
    int _height = 480;
    bool _starting = false;
    int _loadAttempt = 0;

    RoundIconButton* _refresh;
    QStackedLayout* _area;
    QWidget* _loadingBox;
    QWidget* _errorBox;
    TextBlock* _errorText;
    QScrollArea* _scroll;
    QWidget* _screensTitle;
    QWidget* _windowsTitle;
    QWidget* _screensBox;
    QWidget* _windowsBox;
    FlowLayout* _screens;
    FlowLayout* _windows;
    std::vector<SourceTile*> _tiles;
    std::vector<ChoiceChip*> _chips;
    PrimaryButton* _startButton;
};

}  // namespace vell
