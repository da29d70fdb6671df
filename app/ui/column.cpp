#include "ui/column.h"

#include <algorithm>

namespace vell {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <class Box>
Box* makeBox(QWidget* owner, std::initializer_list<BoxItem> items, const BoxOptions& options) {
    auto* box = new Box(owner);
    box->setSpacing(options.gap);
    box->setContentsMargins(options.margins);
    addToBox(box, items, options.align);
    return box;
}

}  // namespace

void addToBox(QBoxLayout* box, std::initializer_list<BoxItem> items, Qt::Alignment align) {
    // Qt puts the box's spacing once between neighbouring items and none beside a spacer, so a
    // gap in place of the spacing is a spacer of the difference (all of it before the first item).
    const int spacing = std::max(0, box->spacing());
    for (const BoxItem& item : items) {
        std::visit(Overloaded{
                       [&](QWidget* w) { box->addWidget(w, 0, align); },
                       [&](QLayout* l) { box->addLayout(l); },
                       [&](const Item& i) { box->addWidget(i.widget, i.stretch, i.align ? i.align : align); },
                       [&](Gap g) {
                           const int extra = box->count() == 0 ? g.size : g.size - spacing;
                           Q_ASSERT(extra >= 0);  // a gap narrower than the box's spacing cannot be had
                           box->addSpacing(std::max(0, extra));
                       },
                       [&](Stretch s) { box->addStretch(s.factor); },
                   },
                   item);
    }
}

QVBoxLayout* column(std::initializer_list<BoxItem> items, const BoxOptions& options) {
    return makeBox<QVBoxLayout>(nullptr, items, options);
}

QHBoxLayout* row(std::initializer_list<BoxItem> items, const BoxOptions& options) {
    return makeBox<QHBoxLayout>(nullptr, items, options);
}

QVBoxLayout* column(QWidget* owner, const BoxOptions& options, std::initializer_list<BoxItem> items) {
    Q_ASSERT(owner && !owner->layout());
    return makeBox<QVBoxLayout>(owner, items, options);
}

QHBoxLayout* row(QWidget* owner, const BoxOptions& options, std::initializer_list<BoxItem> items) {
    Q_ASSERT(owner && !owner->layout());
    return makeBox<QHBoxLayout>(owner, items, options);
}

}  // namespace vell
