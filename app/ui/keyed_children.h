#pragma once

#include <QLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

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
    };

    template <typename Layout>
    KeyedChildren(Layout* layout, Hooks hooks)
        : _layout(layout), _hooks(std::move(hooks)), _insert([layout](int index, QWidget* w) { layout->insertWidget(index, w); }) {}

    void reconcile(const std::vector<Item>& items) {
        if (_updateInPlace(items)) return;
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
            _layout->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
        // The same widgets in the same order (a list of a hundred updated in place): nothing moves.
        if (!changed && order == _order) {
            _widgets = std::move(kept);
            return;
        }
        // Reorder: each widget at its index, moving only those out of place.
        for (int index = 0; index < int(order.size()); ++index) {
            QWidget* widget = kept[order[std::size_t(index)]];
            // Looked at in place (indexOf would walk the layout for each of a hundred).
            QLayoutItem* there = _layout->itemAt(index);
            if (there && there->widget() == widget) continue;
            _layout->removeWidget(widget);
            _insert(index, widget);
        }
        _widgets = std::move(kept);
        _order = std::move(order);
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
        std::vector<QWidget*> widgets;
        widgets.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (_hooks.key(items[i]) != _order[i]) return false;
            auto found = _widgets.find(_order[i]);
            if (found == _widgets.end() || !found->second) return false;
            widgets.push_back(found->second);
        }
        if (_hooks.update) {
            for (std::size_t i = 0; i < items.size(); ++i) _hooks.update(widgets[i], items[i]);
        }
        return true;
    }

    QLayout* _layout;
    Hooks _hooks;
    std::function<void(int, QWidget*)> _insert;
    std::map<QString, QPointer<QWidget>> _widgets;
    std::vector<QString> _order;
};

}  // namespace vell
