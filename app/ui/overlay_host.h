#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vell {

// The one answer of a transient entry (a menu's choice, a modal's result): given once, and as
// none when the entry dies unanswered (its window went first). A member of the entry.
class OverlayAnswer {
public:
    using Done = std::function<void(std::optional<QVariant> answer)>;

    explicit OverlayAnswer(Done done) : _done(std::move(done)) {}
    ~OverlayAnswer() { give(std::nullopt); }
    OverlayAnswer(const OverlayAnswer&) = delete;
    OverlayAnswer& operator=(const OverlayAnswer&) = delete;

    bool isGiven() const { return _given; }
    // Marks the answer given and hands out the callback, for the entry to run once it has closed.
    Done take();
    void give(std::optional<QVariant> answer);

private:
    Done _done;
    bool _given = false;
};

// Runs `open` with a Done and awaits the answer it reports.
QCoro::Task<std::optional<QVariant>> awaitAnswer(std::function<void(OverlayAnswer::Done)> open);

// Layers of the in-window overlay, bottom to top: dialogs (over their barrier), menus, toasts.
enum class OverlayLayer { dialogs = 0, menus = 1, toasts = 2 };

// The in-window overlay over the root view. Entries are child widgets of the root that cover it
// whole, kept above every other child of the root and stacked by layer (later entries of one
// layer above earlier ones), and resized with the root. An entry decides itself whether it takes
// the pointer: a dialog's barrier does, a toast sets Qt::WA_TransparentForMouseEvents.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    // Attaches a host to `root` (owned by it); returns the existing one when there is one.
    static OverlayHost* install(QWidget* root);
    // The outermost host among `widget` and its ancestors (the window's root overlay, not a
    // nearer one), or none.
    static OverlayHost* of(const QWidget* widget);

    QWidget* root() const { return _root; }

    // Where a transient entry for `context` goes: the root of its window's overlay, or, in a
    // window without one (a bare test window), the window itself.
    static QWidget* entryParent(QWidget* context);
    // Shows `entry` (a child of entryParent()) on top: in the overlay's `layer`, or covering its
    // window as a plain top child. Closes it again at once and deletes it later; harmless twice.
    static void showEntry(QWidget* entry, OverlayLayer layer);
    static void closeEntry(QWidget* entry);

    // Takes `entry` into the overlay on top of `layer`, covering the root, and shows it. The
    // entry is owned by the root from then on.
    void insert(QWidget* entry, OverlayLayer layer);
    // Takes the entry out at once and deletes it later. Harmless for an entry already gone.
    void remove(QWidget* entry);
    bool contains(const QWidget* entry) const;
    // Entries of a layer, bottom to top.
    std::vector<QWidget*> entries(OverlayLayer layer) const;

Q_SIGNALS:
    void entryRemoved(QWidget* entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayHost(QWidget* root);
    void _restack();
    void _scheduleRestack();
    void _prune();

    struct Entry {
        QPointer<QWidget> widget;
        OverlayLayer layer;
    };
    QPointer<QWidget> _root;
    std::vector<Entry> _entries;
    bool _restackPending = false;
};

}  // namespace vell
