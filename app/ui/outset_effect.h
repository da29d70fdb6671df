#pragma once

#include "ui/pixel_blend.h"

#include <QByteArray>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
#include <QMarginsF>
#include <QPointF>

#include <array>
#include <functional>
#include <vector>

class QPainterPath;
class QWidget;

namespace vell {

// The one graphics effect for painting outside a widget's own rectangle (outer shadows, glows)
// and for moving, scaling and fading a finished widget without rebuilding it (motion effects).
// A widget has one effect, shared by its own glow and by the motions laid over it (of() finds
// or installs it), so no wrapper the widget's size ever clips what it paints outside; only its
// parent does, which must leave room (Qt clips children to their parent). The effect switches
// itself off while it has nothing to do, so settled content is drawn directly. Settled but on (a
// clip, a glow), it lets the widget paint itself straight into the window and mends the corners
// after. Moving, scaling or fading, a paint renders only the part of the widget it repaints, so
// a blinking caret inside a shadowed card does not render the whole card again every frame.
class OutsetEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // Paints in the widget's coordinates; `rect` is the widget's own rectangle.
    using Painter = std::function<void(QPainter& painter, const QRectF& rect)>;

    explicit OutsetEffect(QObject* parent = nullptr);
    // `widget`'s effect, installed when it has none; none when it has an effect of another kind.
    static OutsetEffect* of(QWidget* widget);

    // How far beyond the widget the painters may draw.
    void setOutset(const QMarginsF& outset);
    QMarginsF outset() const { return _outset; }
    // Drawn under the widget (a shadow) and over it (a highlight); none by default.
    void setBehind(Painter painter);
    // Draws `painter` under the widget while `glowing`, nothing otherwise: for a glow that shows
    // now and then, so that at rest the effect has nothing to draw and is off.
    void setBehindWhile(bool glowing, Painter painter);
    void setAbove(Painter painter);
    // Clips the widget and its children (not the painters) to its rectangle with corners of
    // `radius`, antialiased; 0, the default, clips nothing.
    void setClipRadius(double radius);
    double clipRadius() const { return _clipRadius; }

    // Applied to everything the effect draws: opacity (0 to 1), a move in logical pixels and a
    // scale about the widget's centre.
    void setOpacity(double opacity);
    void setTranslation(const QPointF& translation);
    void setScale(double scale);
    double opacity() const { return _opacity; }
    QPointF translation() const { return _translation; }
    double scale() const { return _scale; }

    // A motion laid over the widget's own opacity and move by `owner` (a Reveal, a Shake, a
    // Pulse): opacities multiply, moves add. Dropped with clearMotion() or when the owner dies.
    void setMotion(const QObject* owner, double opacity, const QPointF& translation);
    void clearMotion(const QObject* owner);
    // Everything together: the widget's own value combined with every motion.
    double totalOpacity() const;
    QPointF totalTranslation() const;
    // The whole move and the scale about the centre of `rect`, as the effect draws them.
    QTransform transformFor(const QRectF& rect) const;

    // Settled: not fading, moving or scaling.
    bool isSettled() const;
    // While settled, the behind painter is left to the widget's owner, which paints it beside the
    // widget (see OuterShadow). With no clip and nothing above, the effect then switches off, so a
    // repaint inside the widget draws straight into the window with no offscreen render.
    void setOwnerPaintsWhileSettled(bool on);
    bool ownerPaintsWhileSettled() const { return _ownerPaints; }

    // Over a moving backdrop that paints the widget's own face into its frames (a glass panel
    // without blur), the children stand still while the frames come: while `may` says so for a
    // paint of all of the widget, they are kept as one picture laid over each frame instead of
    // painting themselves again. Qt's repaint of anything in the widget makes the picture anew.
    // While it is made, the widget paints nothing of its own (isMakingKeptPicture()).
    void setKeepsChildrenWhile(std::function<bool(QPainter&)> may);
    bool isMakingKeptPicture() const { return _makingKept; }
    // How many times the children's picture was made: for tests.
    int keptPictures() const { return _keptPictures; }
    // The children's picture for a frame that would lay it itself, with the widget's top left at
    // `pixel` of the window and `pixels` in size: none when it is not kept for that place, or
    // when anything in the widget was marked for repaint since it was made. The frame then tells
    // the effect it laid the picture (setLaidByFrame), and the effect's next paint into the window
    // draws nothing more.
    const PixelRuns* keptChildrenAt(QPoint pixel, QSize pixels) const;
    void setLaidByFrame(bool laid) { _laidByFrame = laid; }

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

Q_SIGNALS:
    void settledChanged(bool settled);

protected:
    void draw(QPainter* painter) override;

private:
    struct Motion {
        const QObject* owner;
        double opacity;
        QPointF translation;
    };
    void _refresh();
    // Whether the effect paints the behind painter itself now (settled, its owner may).
    bool _paintsBehind() const;
    // Whether what it draws now may reach beyond the widget, into the outset.
    bool _reachesOut() const;
    QWidget* _target() const;
    bool _renderPart(QPainter* painter, const QTransform& moved);
    bool _drawInPlace(QPainter* painter);
    bool _drawKept(QPainter* painter);
    bool _makeKept(QPainter* painter, QSize pixels);
    // Whether the children may be kept now: asked for, settled, nothing of the effect's own to
    // paint around them.
    bool _keepsNow() const;
    // Whether the kept picture is still the widget's, at `pixels` in size.
    bool _keptIsCurrent(QSize pixels) const;
    // The window's pixels when `painter` paints straight into its backing store; none otherwise
    // (a grab, another effect's copy).
    QImage* _windowPixels(QPainter* painter) const;
    const QImage& _cornerMask(int corner, const QPainterPath& outside, const QRect& square);

    QMarginsF _outset;
    Painter _behind;
    Painter _above;
    double _clipRadius = 0.0;
    double _opacity = 1.0;
    QPointF _translation;
    double _scale = 1.0;
    std::vector<Motion> _motions;
    bool _ownerPaints = false;
    bool _wasSettled = true;
    bool _reachedOut = true;
    // The widget, renewed where each paint reaches. An image, so an effect inside the widget
    // (a field's glow) also renders only its repainted part into it.
    QImage _rendered;
    // Settled and clipping in place: the coverage of what lies outside each rounded corner.
    struct KeptMask {
        QByteArray key;
        QImage mask;
    };
    std::array<KeptMask, 4> _cornerMasks;
    // The children kept over a moving backdrop. `source` is the pixmap Qt made of the widget,
    // which Qt also holds in QPixmapCache until something in the widget is marked for repaint:
    // while it is shared, nothing changed.
    std::function<bool(QPainter&)> _keepWhile;
    struct Kept {
        QPixmap source;
        QPoint pixel;  // where it was laid last, in the window's device pixels
        QSize pixels;
        PixelRuns runs;
        int paints = 0;
    };
    Kept _kept;
    // Children that change with every frame (an animation) paint in place for a while: the frames
    // left before the next try, and how many the last wait was.
    int _waitBeforeKeeping = 0;
    int _lastWait = 0;
    bool _makingKept = false;
    bool _laidByFrame = false;
    int _keptPictures = 0;
};

}  // namespace vell
