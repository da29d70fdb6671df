#pragma once

#include <QLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace vell {

// Keeps the widgets of a layout in step with a list, by key: a key seen before keeps its widget
// and updates it in place (its state, focus and animations survive), a new key creates one, a
// key no longer listed has its widget removed and deleted later (it may be running the handler
// that changed the list). The layout's order follows the list. The layout holds only these
// widgets; its own insertion (QBoxLayout, FlowLayout) puts each at its index.
template <typename Item>
class KeyedChildren {
public:
    struct Hooks {
        std::function<QString(const Item&)> key;
        std::function<QWidget*(const Item&)> create;
        std::function<void(QWidget*, const Item&)> update;  // none: widgets are kept as made
        // Takes a widget no longer listed, out of the layout already; none: it is hidden and
        // deleted later.
        std::function<void(QWidget*)> drop;
    };

    template <typename Layout>
    KeyedChildren(Layout* layout, Hooks hooks)
        : _layout(layout), _hooks(std::move(hooks)), _insert([layout](int index, QWidget* w) { layout->insertWidget(index, w); }) {}

    void reconcile(const std::vector<Item>& items) {
        if (_updateInPlace(items) || _oneInOrOut(items)) return;
        std::map<QString, QPointer<QWidget>> kept;
        std::vector<QString> order;
        QSet<QString> seen;
        bool changed = false;
        for (const Item& item : items) {
            const QString key = _hooks.key(item);
            if (seen.contains(key)) {
                qWarning("KeyedChildren: key %s listed twice; the first wins", qUtf8Printable(key));
                continue;
            }
            seen.insert(key);
            order.push_back(key);
            auto old = _widgets.find(key);
            if (old != _widgets.end() && old->second) {
                kept[key] = old->second;
                if (_hooks.update) _hooks.update(old->second, item);
            } else {
                kept[key] = _hooks.create(item);
                changed = true;
            }
        }
        for (auto& [key, widget] : _widgets) {
            if (!widget || seen.contains(key)) continue;
            _drop(widget);
        }
        std::vector<QPointer<QWidget>> slots;
        slots.reserve(order.size());
        for (const QString& key : order) slots.push_back(kept[key]);
        // The same widgets in the same order (a list of a hundred updated in place): nothing moves.
        if (!changed && order == _order) {
            _widgets = std::move(kept);
            _slots = std::move(slots);
            return;
        }
        // Reorder: each widget at its index, moving only those out of place.
        for (int index = 0; index < int(order.size()); ++index) {
            QWidget* widget = slots[std::size_t(index)];
            // Looked at in place (indexOf would walk the layout for each of a hundred).
            QLayoutItem* there = _layout->itemAt(index);
            if (there && there->widget() == widget) continue;
            _layout->removeWidget(widget);
            _insert(index, widget);
        }
        _widgets = std::move(kept);
        _order = std::move(order);
        _slots = std::move(slots);
    }

    QWidget* widget(const QString& key) const {
        auto it = _widgets.find(key);
        return it == _widgets.end() ? nullptr : it->second.data();
    }
    const std::vector<QString>& keys() const { return _order; }

private:
    // The same keys in the same order, every widget alive (a speaker change in a call of a
    // hundred): each widget is updated and nothing else is built. False, having done nothing,
    // otherwise.
    bool _updateInPlace(const std::vector<Item>& items) {
        if (items.size() != _order.size()) return false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!_slots[i] || _hooks.key(items[i]) != _order[i]) return false;
        }
        if (_hooks.update) {
            for (std::size_t i = 0; i < items.size(); ++i) _hooks.update(_slots[i], items[i]);
        }
        return true;
    }

    // One key more or one fewer, the others in their order and alive (someone joins or leaves a
    // call of a hundred): one widget is made or dropped at its place and the rest updated, without
    // the maps the general case builds. False, having done nothing, otherwise.
    bool _oneInOrOut(const std::vector<Item>& items) {
        const std::size_t n = items.size();
        const std::size_t m = _order.size();
        if (n != m + 1 && m != n + 1) return false;
        std::vector<QString> keys;
        keys.reserve(n);
        for (const Item& item : items) keys.push_back(_hooks.key(item));
        const std::size_t common = std::min(n, m);
        std::size_t head = 0;
        while (head < common && _slots[head] && keys[head] == _order[head]) ++head;
        std::size_t tail = 0;
        while (head + tail < common && _slots[m - 1 - tail] && keys[n - 1 - tail] == _order[m - 1 - tail]) ++tail;
        if (head + tail != common) return false;
        const int at = int(head);
        if (n > m) {
            // A key listed before (twice now) or one whose widget was deleted elsewhere.
            if (_widgets.count(keys[head])) return false;
            QWidget* made = _hooks.create(items[head]);
            _insert(at, made);
            _widgets.emplace(keys[head], made);
            _order.insert(_order.begin() + at, keys[head]);
            _slots.insert(_slots.begin() + at, made);
        } else {
            _drop(_slots[head]);
            _widgets.erase(_order[head]);
            _order.erase(_order.begin() + at);
            _slots.erase(_slots.begin() + at);
        }
        if (_hooks.update) {
            for (std::size_t i = 0; i < n; ++i) {
                if (n > m && i == head) continue;
                _hooks.update(_slots[i], items[i]);
            }
        }
        return true;
    }

    void _drop(QWidget* widget) {
        _layout->removeWidget(widget);
        if (_hooks.drop) return _hooks.drop(widget);
        widget->hide();
        widget->deleteLater();
    }

    QLayout* _layout;
    Hooks _hooks;
    std::function<void(int, QWidget*)> _insert;
    std::map<QString, QPointer<QWidget>> _widgets;
    std::vector<QString> _order;
    std::vector<QPointer<QWidget>> _slots;  // the widget of each key of _order
};

}  // namespace vell
