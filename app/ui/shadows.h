#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace vell {

// One outer shadow of a box: colour, offset, blur radius and spread.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0.0;
    double spread = 0.0;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The translucent face of a rounded box that a moving backdrop paints into its frame with the
// box's shadows: a diagonal fill from `from` (top right) to `to` (bottom left) within the rounded
// outline, and a border of `borderWidth` inside it.
struct CastFill {
    QColor from;
    QColor to;
    QColor border;
    double borderWidth = 1.0;
    friend bool operator==(const CastFill&, const CastFill&) = default;
};

// The settled shadows of one rounded box that a moving backdrop paints into its own frame, within
// `clip` (what its widget's ancestors show), both in the backdrop's logical coordinates, and the
// box's fill when the frame holds that too. `owner` tells whose they are. A list of them runs in
// the order they are painted in the window.
struct CastShadow {
    const void* owner = nullptr;
    QRectF box;
    double radius = 0.0;
    std::vector<BoxShadow> shadows;
    QRectF clip;
    std::optional<CastFill> fill = std::nullopt;
    friend bool operator==(const CastShadow&, const CastShadow&) = default;
};

// The Gaussian sigma of a blur radius: radius x 0.57735 + 0.5, or 0 for a radius of 0 or less.
double blurSigma(double blurRadius);

// A blurred rounded-rectangle mask: white with the blurred coverage as alpha, padded on every
// side by `maskPadding(sigma)` so the blur's tail fits, downscaled for large sigmas. Cached by
// (size, radius, sigma, device pixel ratio); the image's devicePixelRatio maps it back to
// logical size, so draw it into QRectF(-pad, -pad, w + 2 pad, h + 2 pad).
QImage blurredRoundedMask(const QSizeF& size, double radius, double sigma, double dpr = 1.0);
double maskPadding(double sigma);

// Fills the rounded rectangle `box` (corner `radius`) with `color` under a Gaussian blur of
// `sigma`, from the cached mask tinted at paint time. Sigma 0 paints the sharp shape. The mask is
// made at `maskDpr` pixels per logical pixel, or the painter's device's ratio when 0 (a painter
// scaled down to a coarse grid needs no finer mask than the grid).
void paintBlurredRoundedRect(QPainter& painter, const QRectF& box, double radius, const QColor& color, double sigma,
                             double maskDpr = 0);

// A shadow of the rounded rectangle `box`: moved by the offset, grown by the spread (corner
// radius too, never below 0), blurred with blurSigma(blurRadius). Clipping is the caller's.
void paintBoxShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow, double maskDpr = 0);

// A soft round glow: a circle of `radius` around `centre` blurred by `sigma`.
void paintGlow(QPainter& painter, const QPointF& centre, double radius, const QColor& color, double sigma);

// Gaussian blur (three box passes) of an image's alpha channel in place; colour channels are
// blurred alike for premultiplied images. For masks and small layers, not for photographs.
void blurImage(QImage& image, double sigma);
// The widths of the three box blurs that blurImage passes for `sigma`.
std::array<int, 3> blurBoxSizes(double sigma);

}  // namespace vell
