#pragma once

#include "features/settings/settings_styles.h"

#include "ui/abstract_button.h"
#include "ui/tween.h"

#include "core/palette.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace vell {

// One theme's card: a preview strip of its colors (or its cover picture), its name and
// subtitle, the accent border and a check while it is the theme in effect.
class ThemeTile : public AbstractButton {
    Q_OBJECT
public:
    explicit ThemeTile(const LumvanePalette& theme, QWidget* parent = nullptr, const ThemeTileStyle& style = st::themeTile);

    ThemeId theme() const { return _theme.id; }
    bool isSelected() const;
    // The preview strip, in the card's coordinates.
    QRectF stripRect() const;
    // The three dots' centres, in the card's coordinates.
    std::vector<QPointF> dotCentres() const;
    bool showsCover() const { return !_cover.isNull(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onStateChanged(State, Source) override { update(); }
    void showEvent(QShowEvent* event) override;

private:
    const LumvanePalette& _theme;
    const ThemeTileStyle& _st;
    Tween _selectedShown;
    QImage _cover;
};

// "ظاهر": a card per theme, the still ones first and the animated ones under their heading; a
// tap applies the theme at once.
class AppearanceSection : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSection(QWidget* parent = nullptr, const ThemeTileStyle& style = st::themeTile);

    const std::vector<ThemeTile*>& stillTiles() const { return _still; }
    const std::vector<ThemeTile*>& animatedTiles() const { return _animated; }

private:
    std::vector<ThemeTile*> _still;
    std::vector<ThemeTile*> _animated;
};

}  // namespace vell
