/*
 * Draws a round button whose disc and icon colours glide when its state changes. The options, the
 * pointer and the presence of an action decide two target tints. setActive, setOnTap and the
 * base's state changes lead to _retarget, which restarts one animation for both colours when a
 * target differs. paintEvent mixes the old and new tints at the animation's value and looks up
 * palette roles at that moment, so a repaint follows the current palette.
 */
#include "ui/round_icon_button.h"

#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"

#include <QPainter>

namespace vell {

QColor RoundIconButton::Tint::on(const LumvanePalette& palette) const {
    // A role wins over the fixed colour; the alpha scales whichever is used.
    return scaleAlpha(role ? palette.*role : fixed, alpha);
}

RoundIconButton::RoundIconButton(RoundIconButtonOptions options, QWidget* parent, const RoundIconButtonStyle& style)
    : AbstractButton(parent), _st(style), _options(std::move(options)), _colorShown(style.colorDuration, this) {
    const int side = int(std::ceil(_options.size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&_colorShown, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    // Moves the callback out and back into the same field by way of the by-value parameter, which
    // also hands it to the base and sets the disabled state. _built is still false, so no glide
    // starts.
    setOnTap(std::move(_options.onTap));
    setTooltip(_options.tooltip);
    // Old and new tints start equal and the value at 1, so the first paint shows the final
    // colours.
    _backgroundFrom = _backgroundTo = _backgroundTint();
    _iconFrom = _iconTo = _iconTint();
    _colorShown.setValue(1.0);
    _built = true;
    followPalette(this);
}

RoundIconButton::~RoundIconButton() = default;

void RoundIconButton::setIcon(const QString& icon) {
    if (icon == _options.icon) return;
    _options.icon = icon;
    update();
}

void RoundIconButton::setActive(bool active) {
    if (active == _options.active) return;
    _options.active = active;
    _retarget();
}

void RoundIconButton::setOnTap(std::function<void()> onTap) {
    _options.onTap = std::move(onTap);
    // The base gets a copy; the one kept in _options is what the next line and _iconTint test for
    // emptiness.
    setClickedCallback(_options.onTap);
    setDisabled(!_options.onTap);
    _retarget();
}

void RoundIconButton::setTooltip(std::optional<QString> tooltip) {
    _options.tooltip = std::move(tooltip);
    // The kit's tooltip shows its text as plain text.
    setToolTip(_options.tooltip.value_or(QString()));
}

RoundIconButton::Tint RoundIconButton::_backgroundTint() const {
    if (_options.filled && _options.danger) return {_st.danger};
    if (_options.filled) return {_st.fill};
    if (_options.active) return {_st.danger, {}, _st.activeAlpha};
    return {_st.text, {}, isOver() ? _st.hoverAlpha : _st.restAlpha};
}

RoundIconButton::Tint RoundIconButton::_iconTint() const {
    Tint tint;
    if (_options.filled && _options.danger) tint = {nullptr, _st.dangerIcon};
    else if (_options.filled) tint = {_st.onFill};
    else if (_options.active) tint = {_st.danger};
    else tint = {_st.text};
    if (!_options.onTap) tint.alpha *= _st.inactiveIconAlpha;
    return tint;
}

// A change in the middle of a glide starts from the colors on screen.
void RoundIconButton::_retarget() {
    if (!_built) return;
    const Tint background = _backgroundTint();
    const Tint icon = _iconTint();
    // Compared with the targets, not the colours on screen, so a state change with the same goal
    // lets a running glide finish.
    if (background == _backgroundTo && icon == _iconTo) return;
    // Both shown colours must be read before the targets and the animation change, since they are
    // computed from them. They are frozen as fixed colours with their alpha included, so the
    // tint's own alpha stays 1.
    _backgroundFrom = {nullptr, this->background()};
    _iconFrom = {nullptr, iconColor()};
    _backgroundTo = background;
    _iconTo = icon;
    _colorShown.restart();
    update();
}

QColor RoundIconButton::background() const {
    const LumvanePalette& palette = paletteOf(this);
    return lerpColor(_backgroundFrom.on(palette), _backgroundTo.on(palette), _colorShown.value());
}

QColor RoundIconButton::iconColor() const {
    const LumvanePalette& palette = paletteOf(this);
    return lerpColor(_iconFrom.on(palette), _iconTo.on(palette), _colorShown.value());
}

QSize RoundIconButton::sizeHint() const { return size(); }

void RoundIconButton::onStateChanged(State, Source) { _retarget(); }

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, _options.size, _options.size);
    // At rest the disc and its icon are one kept picture; each step of a colour change is
    // painted once.
    const auto paint = _colorShown.isRunning() ? paintIconBody : drawIconBody;
    paint(painter, circle, _options.size / 2, background(), _options.icon, iconColor(), _st.iconScale * _options.size);
    if (isFocusVisible()) paintFocusRing(painter, circle, _options.size / 2, paletteOf(this).*_st.focusRing);
}

}  // namespace vell
