#pragma once

#include "ui/badge_styles.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace vell {

struct LumvanePalette;

// The digits a badge shows for `count`: empty for none (0 or less), else the count capped at
// `maxCount`, in Persian digits.
QString badgeText(int count, int maxCount = st::unreadBadge.maxCount);
// The pill's size for `count` (empty for none), its ring included.
QSizeF badgeSize(int count, const BadgeStyle& style);
// Paints the badge of `count` centred in `rect`; nothing for none. For views that paint their
// own rows (a list row, a chip).
void paintBadge(QPainter& painter, const QRectF& rect, int count, const BadgeStyle& style,
                const LumvanePalette& palette);

// A badge as a widget, to lay over a button's corner or into a row. Hidden while the count is 0.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    explicit UnreadBadge(QWidget* parent = nullptr);
    explicit UnreadBadge(const BadgeStyle& style, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return _count; }
    QString text() const { return badgeText(_count, _st.maxCount); }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _applyVisible();

    BadgeStyle _st;
    int _count = 0;
};

}  // namespace vell
