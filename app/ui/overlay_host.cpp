/*
 * Keeps transient entries stacked above a root widget's other children and carries an entry's
 * single answer back to whoever opened it. A host is found through a dynamic property on its root,
 * so the static helpers need only a widget below that root; without a host they fall back to a
 * plain top child. Entries sit in one vector sorted by layer, and raising them in that order gives
 * the stacking. An event filter on the root resizes them with it and schedules a restack when a
 * foreign child widget appears.
 */
#include "ui/overlay_host.h"

#include "ui/tooltip.h"

#include "base/tasks.h"

#include <utility>

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace vell {

OverlayAnswer::Done OverlayAnswer::take() {
    // Set before the callback leaves, so a later give(), including the destructor's, does nothing.
    _given = true;
    return std::exchange(_done, nullptr);
}

void OverlayAnswer::give(std::optional<QVariant> answer) {
    if (_given) return;
    // The callback sits in a local and no member is touched after it runs, so it may destroy the
    // entry that owns this answer.
    if (Done done = take()) done(std::move(answer));
}

QCoro::Task<std::optional<QVariant>> awaitAnswer(std::function<void(OverlayAnswer::Done)> open) {
    Completion<std::optional<QVariant>> result;
    OverlayAnswer::Done done = [result](std::optional<QVariant> answer) mutable { result.setValue(std::move(answer)); };
    open(std::move(done));
    std::optional<QVariant> answer = co_await result;
    co_return answer;
}

namespace {
constexpr const char* hostProperty = "_vell_overlayHost";
}

OverlayHost* OverlayHost::install(QWidget* root) {
    // Tooltips are the overlay's too: the kit's bubble in place of Qt's.
    ToolTip::installForApplication();
    if (auto* existing = qobject_cast<OverlayHost*>(root->property(hostProperty).value<QObject*>())) return existing;
    auto* host = new OverlayHost(root);
    root->setProperty(hostProperty, QVariant::fromValue<QObject*>(host));
    return host;
}

OverlayHost* OverlayHost::of(const QWidget* widget) {
    OverlayHost* found = nullptr;
    for (const QObject* o = widget; o; o = o->parent()) {
        // No early exit: a host found higher up replaces the nearer one, which leaves the
        // outermost.
        if (auto* host = qobject_cast<OverlayHost*>(o->property(hostProperty).value<QObject*>())) found = host;
    }
    return found;
}

QWidget* OverlayHost::entryParent(QWidget* context) {
    if (!context) return nullptr;
    OverlayHost* host = of(context);
    return host && host->root() ? host->root() : context->window();
}

void OverlayHost::showEntry(QWidget* entry, OverlayLayer layer) {
    // The search climbs from the entry, so the entry must already be parented below the root to
    // reach its host.
    if (OverlayHost* host = of(entry)) {
        host->insert(entry, layer);
        return;
    }
    if (QWidget* parent = entry->parentWidget()) entry->setGeometry(parent->rect());
    entry->show();
    entry->raise();
}

void OverlayHost::closeEntry(QWidget* entry) {
    if (!entry) return;
    if (OverlayHost* host = of(entry); host && host->contains(entry)) {
        host->remove(entry);
        return;
    }
    entry->hide();
    entry->deleteLater();
}

OverlayHost::OverlayHost(QWidget* root) : QObject(root), _root(root) { root->installEventFilter(this); }

void OverlayHost::insert(QWidget* entry, OverlayLayer layer) {
    if (!entry || !_root) return;
    _prune();
    auto same = [entry](const Entry& e) { return e.widget == entry; };
    // Inserting an entry again drops its old record first, so it moves to the top of its layer
    // instead of being listed twice.
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), same), _entries.end());
    // Stable: later entries of a layer go above earlier ones.
    auto pos = std::find_if(_entries.begin(), _entries.end(), [layer](const Entry& e) { return e.layer > layer; });
    // With a dialog and a toast present, a new menu goes just before the toast; with no higher
    // layer, pos is the end.
    _entries.insert(pos, Entry{entry, layer});
    // The record is in _entries by now, so the ChildAdded this causes is not taken for a foreign
    // child. Changing the parent hides a widget, so show() has to come later.
    if (entry->parentWidget() != _root) entry->setParent(_root);
    entry->setGeometry(_root->rect());
    entry->show();
    _restack();
}

void OverlayHost::remove(QWidget* entry) {
    auto it = std::find_if(_entries.begin(), _entries.end(), [entry](const Entry& e) { return e.widget == entry; });
    if (it == _entries.end()) return;
    // Erased before hiding and signalling, so code run by either already sees the entry gone.
    _entries.erase(it);
    if (entry) {
        entry->hide();
        entry->deleteLater();
    }
    Q_EMIT entryRemoved(entry);
}

bool OverlayHost::contains(const QWidget* entry) const {
    return std::any_of(_entries.begin(), _entries.end(), [entry](const Entry& e) { return e.widget == entry; });
}

std::vector<QWidget*> OverlayHost::entries(OverlayLayer layer) const {
    std::vector<QWidget*> out;
    for (const Entry& e : _entries) {
        if (e.widget && e.layer == layer) out.push_back(e.widget);
    }
    return out;
}

void OverlayHost::_prune() {
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.widget; }), _entries.end());
}

void OverlayHost::_restack() {
    _restackPending = false;
    _prune();
    for (const Entry& e : _entries) e.widget->raise();
}

void OverlayHost::_scheduleRestack() {
    if (_restackPending) return;
    _restackPending = true;
    // Waits for the event loop, so several children added in one go cost a single restack.
    QTimer::singleShot(0, this, [this] { _restack(); });
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _root) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
            _prune();
            for (const Entry& e : _entries) e.widget->setGeometry(_root->rect());
            break;
        case QEvent::ChildAdded: {
            // A new child of the root (a new stage) is stacked on top; put the overlay back above.
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType() && !contains(static_cast<QWidget*>(child))) _scheduleRestack();
            break;
        }
        default:
            break;
        }
    }
    return false;
}

}  // namespace vell
