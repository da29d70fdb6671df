#pragma once

#include "ui/kit_styles.h"

#include <QMarginsF>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace vell {

// The kit's tooltip: a rounded bubble, 0xFF1B2433 with `text` on dark palettes and `text` with
// white on light ones.
struct ToolTipStyle {
    double radius = 10;
    QMarginsF padding{10, 6, 10, 6};
    double textSize = 12;
    double textWeight = 600;
    double maxWidth = 320;         // longer texts wrap
    double gap = 6;                // between the widget and the bubble
    double margin = 8;             // the least distance from the window's edges
    QColor fillDark{0xFF1B2433};
    PaletteRole textDark = &LumvanePalette::text;
    PaletteRole fillLight = &LumvanePalette::text;
    QColor textLight{0xFFFFFFFF};
};

namespace st {
inline const ToolTipStyle toolTip{};
}

// One tooltip at a time, in the window's overlay above everything else; the pointer passes
// through it. The text is always plain: markup and entities show exactly as typed, so a user's
// or server's text needs no escaping (and must not be escaped).
class ToolTip : public QWidget {
    Q_OBJECT
public:
    // Shows `text` for `target`, under `around` (in the target's coordinates; the whole target
    // when empty), or above it when there is no room below. Replaces the tooltip shown before.
    static ToolTip* show(QWidget* target, const QString& text, QRect around = {});
    static void hideCurrent();
    static ToolTip* current();

    // Widgets' own tooltips (QWidget::setToolTip) are shown by ToolTip instead of Qt's from now
    // on, everywhere in the application. Harmless twice.
    static void installForApplication();

    QString text() const { return _text; }
    QWidget* target() const { return _target; }
    // The bubble, in this widget's coordinates.
    QRect bubbleRect() const { return _bubble; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ToolTip(QWidget* parent, QWidget* target, QString text, QRect around);
    void _place();

    const ToolTipStyle& _st = st::toolTip;
    QPointer<QWidget> _target;
    QString _text;
    QRect _around;  // in the target's coordinates
    QRect _bubble;
};

}  // namespace vell
