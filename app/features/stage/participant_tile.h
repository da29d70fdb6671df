#pragma once

#include "features/stage/stage_model.h"
#include "ui/prepared_text.h"
#include "ui/tween.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace vell {

class ApiClient;
class IconTapButton;
class RunWhileShown;
class Slider;

// What a tile's controls do; the stage binds each to the tile's participant.
struct TileActions {
    std::function<void(double)> onVolume;
    std::function<void()> onKick;
    std::function<void()> onTransfer;
    std::function<void(QString roomId)> onMove;
};

// The round picture of a tile: the ring (the accent sweep with its glow while speaking, a plain
// border otherwise), a disc behind the picture or the initial, the microphone-off badge, and a
// gentle grow while speaking. Not a widget: it keeps the avatar's place in the tile, and the
// tile paints it (so the grow and the glow may reach past this place).
class TileAvatar : public QObject {
    Q_OBJECT
public:
    TileAvatar(const ApiClient& api, QWidget* tile);

    void setUser(const VellUser& user, double diameter);
    // Back to as made, for another participant: a picture still loading is dropped.
    void forget();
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

    // The avatar's square in the tile.
    QRect geometry() const { return _geometry; }
    void setTopLeft(QPoint topLeft) { _geometry.moveTopLeft(topLeft); }
    int side() const { return _geometry.width(); }
    // Loads the picture once the tile is shown.
    void maybeLoad();
    // Paints the avatar in the tile's coordinates; without the ring, only the picture or
    // letter and the badge.
    void paint(QPainter& painter, const LumvanePalette& palette, bool withRing = true) const;
    // The ring, its glow and the disc, `shown` of the way to speaking and grown by `grow`.
    void paintRingDirectly(QPainter& painter, const LumvanePalette& palette, double shown, double grow) const;
    // Neither the ring nor the grow is gliding.
    bool isSettled() const;

private:
    QCoro::Task<void> _load(QString url, int size, int attempt);
    void _repaint();

    const ApiClient& _api;
    QWidget* _tile;
    QRect _geometry;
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
// so the pointer's hover, a slider being dragged and an open menu survive every change. The
// tile paints its avatar, name, chips, equaliser and quality bars itself: only what takes the
// pointer or the keyboard (the volume line and the menu button) is a child widget, since every
// widget under the stage adds to each repaint's walk over the window.
class ParticipantTile : public QWidget {
    Q_OBJECT
public:
    ParticipantTile(const TileInputs& inputs, TileActions actions, const ApiClient& api, QWidget* parent = nullptr);
    ~ParticipantTile() override;

    void setInputs(const TileInputs& inputs);
    // Made again for another participant, as a new tile would be (the stage keeps one tile of
    // someone who left for the next who joins): its glides, hover and picture start afresh, and
    // a menu still open for the one before closes without acting.
    void renew(const TileInputs& inputs, TileActions actions);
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
    // The name as shown, and where the tile paints it.
    QString name() const { return tileName(_inputs.user); }
    QRect nameRect() const { return _nameRect; }
    // The chips in order, with where each is painted.
    struct Chip {
        QString label;
        QString icon;      // empty for none; the game chip has its own
        QColor color;      // a fixed colour, or
        PaletteRole role = nullptr;  // the palette's (neither for the game chip)
        bool game = false;
        QRect rect;
    };
    const std::vector<Chip>& chips() const { return _chips; }
    QStringList chipLabels() const;
    // What the status line shows and where: the equaliser while speaking (animating while the
    // tile is shown and on screen), else the own quality when known.
    bool showsEqualizer() const { return _inputs.speaking; }
    bool isEqualizing() const;
    QRect equalizerRect() const;
    bool showsQuality() const;
    QRect qualityRect() const;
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
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _apply(const TileInputs* before);
    void _rebuildChips();
    // Places the avatar, name, chips, status and volume lines for the width; returns the
    // content's height.
    int _layOut();
    void _syncHover();
    void _syncWave();
    void _placeMenu();
    QRect _statusRect() const;

    const ApiClient& _api;
    TileInputs _inputs;
    TileActions _actions;
    bool _hover = false;
    bool _onScreen = true;
    TileAvatar* _avatar;
    QRect _nameRect;
    PreparedText _nameText;
    std::vector<Chip> _chips;
    int _statusTop = 0;
    Animation _wave;
    RunWhileShown* _waveRunner;
    QElapsedTimer _sinceWavePaint;
    QWidget* _volumeLine;
    QGraphicsOpacityEffect* _volumeOpacity;
    IconTapButton* _volumeButton;
    Slider* _slider;
    IconTapButton* _menu;
    Tween _frameShown;
    Tween _volumeShown;
    int _generation = 0;  // renewals so far
    bool _menuOpen = false;
};

}  // namespace vell
