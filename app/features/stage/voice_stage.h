#pragma once

#include "features/stage/participant_tile.h"
#include "features/stage/stage_model.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QScrollArea;
class QStackedLayout;

namespace vell {

class ApiClient;
class DialogButton;
class FlowLayout;
class GlassPanel;
class IconTapButton;
class LabelChip;
class ParticipantTile;
class PulseDot;
class QualityBars;
class RoundIconButton;
class ScreenSpotlight;
class TextBlock;
template <typename Item>
class KeyedChildren;

// The tiles in centred rows; paints each speaking tile's glow under it.
class TileField : public QWidget {
    Q_OBJECT
public:
    explicit TileField(QWidget* parent = nullptr);
    FlowLayout* flow() const { return _flow; }
    std::vector<ParticipantTile*> tiles() const;
    void watch(ParticipantTile* tile);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FlowLayout* _flow;
};

// The call's header: the status dot, title and subtitle, the noise mark, the own quality, the
// participant count and the room chat's chip.
class StageHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit StageHeaderView(QWidget* parent = nullptr);
    void show(const StageHeader& header, ConnectionQuality quality, std::function<void()> onOpenChat);
    void setChatAction(std::function<void()> onOpenChat);

    PulseDot* dot() const { return _dot; }
    TextBlock* title() const { return _title; }
    TextBlock* subtitle() const { return _subtitle; }
    IconTapButton* noiseMark() const { return _noise; }
    QualityBars* quality() const { return _quality; }
    LabelChip* count() const { return _count; }
    LabelChip* chatChip() const { return _chat; }

private:
    PulseDot* _dot;
    TextBlock* _title;
    TextBlock* _subtitle;
    IconTapButton* _noise;
    QualityBars* _quality;
    LabelChip* _count;
    LabelChip* _chat;
};

// The floating bar: microphone, headset, the push-to-talk label, share and leave.
class StageControlBar : public QWidget {
    Q_OBJECT
public:
    StageControlBar(VoiceController& voice, std::function<void()> onLeave, std::function<void()> onShare,
                    QWidget* parent = nullptr);
    void setActions(std::function<void()> onLeave, std::function<void()> onShare);
    void sync();

    RoundIconButton* button(ControlKind kind) const;
    TextBlock* pttLabel() const { return _ptt; }

private:
    void _tap(ControlKind kind);

    VoiceController& _voice;
    std::function<void()> _onLeave;
    std::function<void()> _onShare;
    std::map<ControlKind, RoundIconButton*> _buttons;
    TextBlock* _ptt;
    bool _pttTalking = false;
};

// The view of the joined call: header, microphone banner, the spotlight of shared screens,
// the participants' tiles (or the connecting view), and the control bar floating over its lower
// edge. It follows the controller and updates in place: tiles are kept by participant id.
class VoiceStage : public QWidget {
    Q_OBJECT
public:
    VoiceStage(VoiceController& voice, const ApiClient& api, StageOptions options, QWidget* parent = nullptr);
    ~VoiceStage() override;

    // New rooms, members, rights or actions (the call's channel changed or reloaded).
    void setOptions(StageOptions options);
    const StageView& view() const { return _view; }

    StageHeaderView* header() const { return _header; }
    QWidget* micBanner() const { return _banner; }
    TextBlock* micBannerText() const { return _bannerText; }
    DialogButton* retryButton() const { return _retry; }
    ScreenSpotlight* spotlight() const { return _spotlight; }
    QWidget* connectingView() const { return _connecting; }
    QWidget* emptyView() const { return _empty; }
    QScrollArea* tilesArea() const { return _scroll; }
    TileField* tileField() const { return _field; }
    ParticipantTile* tile(const QString& participantId) const;
    StageControlBar* controlBar() const { return _bar; }
    GlassPanel* controlBarPanel() const { return _barPanel; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Hints {
        QSize size;
        QSize minimum;
        bool heightForWidth = false;
        bool operator==(const Hints&) const = default;
    };

    void _sync();
    double _tilesRoom() const;
    void _placeBar();
    void _updateOnScreen();
    TileActions _actionsFor(const QString& participantId);
    void _keepSpare(ParticipantTile* tile);

    VoiceController& _voice;
    const ApiClient& _api;
    StageOptions _options;
    TileGames _games;  // of _options.members
    StageView _view;
    // The tiles' width before and after fitting them to the tiles' area.
    double _naturalTileWidth = 0;
    double _fittedTileWidth = 0;
    bool _stale = false;
    QWidget* _body;  // the column under the floating bar
    Hints _hints;    // the column's, as the parent last heard them
    StageHeaderView* _header;
    QWidget* _banner;
    TextBlock* _bannerText;
    DialogButton* _retry;
    ScreenSpotlight* _spotlight;
    QWidget* _main;
    QStackedLayout* _mainStack;
    QWidget* _connecting;
    QWidget* _empty;
    QScrollArea* _scroll;
    TileField* _field;
    std::unique_ptr<KeyedChildren<TileInputs>> _tiles;
    QPointer<ParticipantTile> _spare;      // hidden, for the next join
    QPointer<ParticipantTile> _spareSoon;  // becomes the spare on the next turn of the loop
    StageControlBar* _bar;
    GlassPanel* _barPanel;
};

}  // namespace vell
