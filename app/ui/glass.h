#pragma once

#include "ui/backdrop.h"
#include "ui/glass_face.h"
#include "ui/outset_effect.h"
#include "ui/shadows.h"

#include "core/palette.h"

#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace vell {

// Box shadows painted only outside a rounded rectangle, so a translucent box never shows its own
// shadow through its fill. While the widget moves, fades or scales they are painted by its
// graphics effect (the one that paints outside a widget's bounds); settled, by a sibling stacked
// just under it, so the effect is off and a repaint inside the widget (a caret, an animated
// picture) draws nothing again offscreen. The widget's parent must leave room for the shadows.
class OuterShadow : public QObject {
    Q_OBJECT
public:
    // How far beyond its box a shadow may reach; the clip ends there.
    static constexpr double reach = 400.0;

    OuterShadow(QWidget* target, double radius, std::vector<BoxShadow> shadows);
    ~OuterShadow() override;

    void setRadius(double radius);
    void setShadows(std::vector<BoxShadow> shadows);
    double radius() const { return _radius; }
    const std::vector<BoxShadow>& shadows() const { return _shadows; }
    // The effect, for moving or scaling the widget with its shadows (motion, lifted cards).
    OutsetEffect* effect() const { return _effect; }

    // Paints `shadows` of the rounded rectangle `box` outside it only, at most `reach` beyond.
    static void paint(QPainter& painter, const QRectF& box, double radius, const std::vector<BoxShadow>& shadows);

    // The sibling painting the settled shadows; none until the widget has a parent.
    QWidget* underlay() const { return _underlay; }

    // Lets a moving backdrop paint the settled shadows into its frame, where they cost nothing
    // per frame, instead of the underlay blending them over it. Only for a widget that covers its
    // box (the frame's shadows go on under it) and has nothing under its shadows but the backdrop
    // and text (which would then show no shadow over it).
    void setCastOnBackdrop(bool cast);
    bool castsOnBackdrop() const { return _castOnBackdrop; }
    // A widget whose box is a translucent face leaves the face to the frame too, with its shadows
    // (none: the widget covers its box itself).
    void setCastFill(std::optional<CastFill> fill);
    // The settled shadows that may be cast on `backdrop` now: of each widget that lets them, whose
    // underlay is shown in full (no ancestor clips it, none paints it through an effect).
    static std::vector<CastShadow> castOn(const Backdrop& backdrop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _updateOutset();
    void _syncUnderlay();
    void _placeUnderlay();

    QPointer<QWidget> _target;
    QPointer<OutsetEffect> _effect;
    QPointer<QWidget> _underlay;
    double _radius;
    std::vector<BoxShadow> _shadows;
    bool _castOnBackdrop = false;
    std::optional<CastFill> _castFill;
};

struct GlassOptions {
    QMarginsF padding{20, 20, 20, 20};
    double radius = 26;
    double blur = 26;  // sigma of the backdrop blur
    bool strong = false;
    std::optional<QColor> glow = std::nullopt;
    bool noBlur = false;
    // Settled, its shadows may be painted by a moving backdrop (OuterShadow::setCastOnBackdrop),
    // and without the blur its whole face as well, which the panel then leaves to the frame. Only
    // for a panel with nothing under it but the backdrop.
    bool castOnBackdrop = false;
};

// A rounded translucent panel: a diagonal fill, a 1-pixel border, the backdrop under it blurred
// (sampled from the window backdrop's shared blurred copy), a deep soft shadow and an optional
// glow, painted outside the panel through an OuterShadow.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    explicit GlassPanel(QWidget* child, GlassOptions options = {}, QWidget* parent = nullptr);
    ~GlassPanel() override;

    QWidget* child() const { return _child; }
    const GlassOptions& options() const { return _options; }
    OuterShadow* outerShadow() const { return _shadow; }

    // The shadows of a panel in `palette`: the deep one, then the glow when there is one.
    static std::vector<BoxShadow> shadowsFor(const LumvanePalette& palette, const std::optional<QColor>& glow);
    // Whether a child inside `padding` lies within the rounded corners of `radius` (so the panel
    // need not clip it).
    static bool paddingClearsCorners(const QMarginsF& padding, double radius);
    // The fill's two stops, top-right then bottom-left.
    static std::pair<QColor, QColor> fillFor(const LumvanePalette& palette, bool strong, bool noBlur);
    // The border's width, in logical pixels, inside the panel's outline.
    static constexpr double borderWidth = 1.0;
    // How many times the look over the backdrop was made (tests check a repaint does not make it again).
    int faceRenders() const { return _faceRenders; }
    // How many times the border's picture was stroked.
    int borderRenders() const { return _borderRenders; }
    // How far a level of the blurred copy under a panel may move before its look is made anew: a
    // renewal of the copy moves little more over a slow backdrop.
    static constexpr int heldLevels = 2;
    // Whether the look made over an earlier blurred copy stands for `copy` too: made at this place
    // and at the copy's scale, and no level of the copy under the panel moved by more than
    // `heldLevels` since. The panel then keeps its look over `copy`, and a renewal of the copy
    // need not repaint it.
    bool keepsLookOver(const Backdrop::Blurred& copy);
    // Every glass panel that exists, in no order (the backdrop finds what covers it here rather
    // than walking the window's widgets on every frame).
    static const std::vector<GlassPanel*>& all();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _onPalette();
    // Whether the moving backdrop under it paints its face into the frame `painter` paints over.
    bool _faceIsHeld(QPainter& painter) const;
    // Where the panel's top left corner lies over `backdrop`, in logical pixels.
    QPointF _placeOver(const Backdrop& backdrop) const;
    // `within`: only the fill, unclipped (a repaint well inside the outline); else the border too.
    void _paintPanel(QPainter& painter, const LumvanePalette& palette, bool within) const;
    // The rounded outline's coverage at the face's place, kept.
    const OutlineCoverage& _outlineCoverage(double dpr, const QPointF& phase);
    // The border at the face's place (device pixels), stroked once per look.
    const OutlineBorder& _borderPicture(const LumvanePalette& palette, double dpr, const QPointF& phase);

    QPointer<QWidget> _child;
    GlassOptions _options;
    OuterShadow* _shadow;
    // The look over the backdrop, and what it was made for; a picture of it only for devices that
    // are not a window's pixels.
    GlassFace _look;
    QImage _face;
    QByteArray _faceKey;
    // The blurred copy the look was made from, the part of it the look samples, and a later copy
    // the look was kept over (its cache key, 0 for none).
    QImage _lookCopy;
    QRect _lookSamples;
    qint64 _lookKeptOver = 0;
    int _faceRenders = 0;
    // The border in device pixels: kept here, as the shared picture cache may let a picture of
    // this size go between two renewals.
    OutlineBorder _border;
    QByteArray _borderKey;
    int _borderRenders = 0;
    OutlineCoverage _outline;
    QByteArray _outlineKey;
};

}  // namespace vell
