#pragma once

#include "features/stage/stage_model.h"
#include "ui/tween.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace vell {

class ApiClient;
class Equalizer;
class FlowLayout;
class IconTapButton;
class QualityBars;
class Slider;
class TextBlock;

// What a tile's controls do; the stage binds each to the tile's participant.
struct TileActions {
    std::function<void(double)> onVolume;
    std::function<void()> onKick;
    std::function<void()> onTransfer;
    std::function<void(QString roomId)> onMove;
};

// The round picture of a tile: the ring (the accent sweep with its glow while speaking, a plain
// border otherwise), a disc behind the picture or the initial, the microphone-off badge, and a
// gentle grow while speaking. It holds the avatar's place in the tile's column; the tile paints
// it (so the grow and the glow may reach past this place).
class TileAvatar : public QWidget {
    Q_OBJECT
public:
    TileAvatar(const ApiClient& api, QWidget* parent = nullptr);

    void setUser(const VellUser& user, double diameter);
    void setSpeaking(bool speaking);
    void setBadge(bool micOff, bool deafened);

    double diameter() const { return _diameter; }
    QString letter() const { return _letter; }
    bool showsPicture() const { return !_picture.isNull(); }
    // 0 to 1: how far the speaking ring is shown; the scale now.
    double ringShown() const { return _ringShown.value(); }
    double scale() const { return _scale.value(); }
    bool badgeShown() const { return _micOff; }
    QString badgeIcon() const;
    // The ring's outer square at rest, in the view's coordinates.
    QRectF ringRect() const;

    QSize sizeHint() const override;
    // Paints the avatar in its parent's coordinates; without the ring, only the picture or
    // letter and the badge.
    void paint(QPainter& painter, const LumvanePalette& palette, bool withRing = true) const;
    // The ring, its glow and the disc, `shown` of the way to speaking and grown by `grow`.
    void paintRingDirectly(QPainter& painter, const LumvanePalette& palette, double shown, double grow) const;
    // Neither the ring nor the grow is gliding.
    bool isSettled() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _maybeLoad();
    QCoro::Task<void> _load(QString url, int size, int attempt);
    void _repaint();

    const ApiClient& _api;
    double _diameter = 0;
    QString _letter;
    std::optional<QString> _url;
    QString _loadedUrl;
    int _loadedSize = 0;
    QImage _picture;
    int _attempt = 0;
    bool _micOff = false;
    bool _deafened = false;
    Tween _ringShown;
    Tween _scale;
};

// One participant of the call on the voice stage. Kept by participant id and updated in place,
// so the pointer's hover, a slider being dragged and an open menu survive every change.
class ParticipantTile : public QWidget {
    Q_OBJECT
public:
    ParticipantTile(const TileInputs& inputs, TileActions actions, const ApiClient& api, QWidget* parent = nullptr);
    ~ParticipantTile() override;

    void setInputs(const TileInputs& inputs);
    void setActions(TileActions actions) { _actions = std::move(actions); }
    const TileInputs& inputs() const { return _inputs; }
    // Whether the tile is scrolled into sight (the equaliser runs only then).
    void setOnScreen(bool onScreen);
    bool isHovered() const { return _hover; }
    // 0 to 1: how far the speaking frame and its glow are shown.
    double speakingShown() const { return _frameShown.value(); }
    // Nothing of the frame or the ring is gliding.
    bool isSettled() const;
    // Paints what lies under the tile, in its parent's coordinates: the glow while it glides;
    // at rest the glow, the frame and the ring together (the tile then paints neither).
    void paintUnder(QPainter& painter, const LumvanePalette& palette) const;
    // How far that reaches past the tile.
    static double underReach();

    TileAvatar* avatar() const { return _avatar; }
    TextBlock* nameLine() const { return _name; }
    QStringList chipLabels() const;
    Equalizer* equalizer() const { return _equalizer; }
    QualityBars* qualityBars() const { return _quality; }
    QWidget* volumeLine() const { return _volumeLine; }
    IconTapButton* volumeButton() const { return _volumeButton; }
    Slider* volumeSlider() const { return _slider; }
    // Fully visible (1) or transparent (0), where the line is heading.
    double volumeLineTarget() const { return _volumeShown.target(); }
    // None when the tile offers no menu.
    IconTapButton* menuButton() const;
    // Opens the menu and acts on the choice (what a tap on the menu button does).
    QCoro::Task<void> openMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The frame's look changed (its glow is painted by the tiles' field, under the tile).
    void glowChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apply(const TileInputs* before);
    void _rebuildChips();
    void _syncHover();
    void _placeMenu();

    const ApiClient& _api;
    TileInputs _inputs;
    TileActions _actions;
    bool _hover = false;
    bool _onScreen = true;
    TileAvatar* _avatar;
    TextBlock* _name;
    QWidget* _chips;
    FlowLayout* _chipFlow;
    QWidget* _status;
    Equalizer* _equalizer;
    QualityBars* _quality;
    QWidget* _volumeLine;
    QGraphicsOpacityEffect* _volumeOpacity;
    IconTapButton* _volumeButton;
    Slider* _slider;
    IconTapButton* _menu;
    Tween _frameShown;
    Tween _volumeShown;
};

}  // namespace vell
