#pragma once

#include "ui/chip_styles.h"
#include "ui/toggles.h"

#include <QString>

namespace vell {

// What both chips share: an icon (optional) and a label, centred; the chosen look glides in.
// The chosen state is the owner's (setChecked); a click asks through the request callback.
class Chip : public Toggle {
    Q_OBJECT
public:
    void setLabel(const QString& label);
    QString label() const { return _label; }
    // Icon name before the label; empty for none.
    void setIcon(const QString& icon);
    QSize sizeHint() const override;

protected:
    Chip(const QString& label, const ChipStyle& style, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    // The badge's count after the label; 0 for none.
    virtual int badgeCount() const { return 0; }

    ChipStyle _st;

private:
    QString _label;
    QString _icon;
};

// One of a row where exactly one is chosen. A click, also on the chosen chip, asks to be chosen.
class ChoiceChip : public Chip {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& label, QWidget* parent = nullptr);
    ChoiceChip(const QString& label, const ChipStyle& style, QWidget* parent = nullptr);

protected:
    bool requestedValue() const override { return true; }
};

// A tab or a filter that is on or off, with an optional count badge after its label.
class FilterChip : public Chip {
    Q_OBJECT
public:
    explicit FilterChip(const QString& label, QWidget* parent = nullptr);
    FilterChip(const QString& label, const ChipStyle& style, QWidget* parent = nullptr);

    // 0 or less shows no badge; counts are capped as the badge style says.
    void setBadgeCount(int count);

protected:
    int badgeCount() const override { return _badge; }

private:
    int _badge = 0;
};

}  // namespace vell
