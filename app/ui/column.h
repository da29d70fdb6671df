#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

#include <initializer_list>
#include <variant>

namespace vell {

// The spacing scale, in logical pixels. Gaps, margins and insets in screens come from here; a
// screen's odd number (3, 5, 18) lives in the styles header beside the screen.
namespace space {
inline constexpr int hair = 2;
inline constexpr int xxs = 4;
inline constexpr int xs = 6;
inline constexpr int s = 8;
inline constexpr int sm = 10;
inline constexpr int m = 12;
inline constexpr int ml = 14;
inline constexpr int l = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
}  // namespace space

// The space between the previous item and the next one, in place of the box's gap.
struct Gap {
    int size = 0;
};
// Free space, shared by stretch factor.
struct Stretch {
    int factor = 1;
};
// A widget with its own stretch factor or alignment.
struct Item {
    QWidget* widget = nullptr;
    int stretch = 0;
    Qt::Alignment align = {};
};

using BoxItem = std::variant<QWidget*, QLayout*, Item, Gap, Stretch>;

struct BoxOptions {
    int gap = 0;                // between neighbouring items
    QMargins margins = {};      // logical: left is the start edge in right to left
    Qt::Alignment align = {};   // of every widget without its own
};

// A column (top to bottom) or a row (start to end: the first item at the right in right to left)
// of widgets, layouts, gaps and stretches on a Qt box layout. A hidden widget takes neither
// space nor gap, as in any Qt box.
//   column(this, {.gap = space::m, .margins = {space::l, space::l, space::l, space::l}},
//          {new TextBlock(title, st::title), new TextBlock(text, st::prose), Gap{space::xl}, buttons});
QVBoxLayout* column(std::initializer_list<BoxItem> items, const BoxOptions& options = {});
QHBoxLayout* row(std::initializer_list<BoxItem> items, const BoxOptions& options = {});
// The same, installed as `owner`'s layout (which it must not have yet).
QVBoxLayout* column(QWidget* owner, const BoxOptions& options, std::initializer_list<BoxItem> items);
QHBoxLayout* row(QWidget* owner, const BoxOptions& options, std::initializer_list<BoxItem> items);

// Appends `items` to an existing box with the same rules (`gap` is the box's spacing).
void addToBox(QBoxLayout* box, std::initializer_list<BoxItem> items, Qt::Alignment align = {});

}  // namespace vell
