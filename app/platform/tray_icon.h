#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vell {

// One entry of the tray's context menu: a keyed item with its label, or a separator.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;

    static TrayMenuItem item(QString key, QString label) { return {std::move(key), std::move(label), false}; }
    static TrayMenuItem separatorLine() { return {{}, {}, true}; }
    bool operator==(const TrayMenuItem&) const = default;
};

// The notification-area icon: icon, tooltip, a context menu of keyed items that the system
// pops up on the right button, the left-button press and the item clicks by key.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // The icon from a file (or resource) path; false when it cannot be read.
    virtual bool setIcon(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Replaces the context menu.
    virtual void setMenu(const std::vector<TrayMenuItem>& items) = 0;
    // Pops the context menu up at the pointer, without raising the window.
    virtual void popUpMenu() = 0;
    // Takes the icon out of the notification area for good.
    virtual void remove() = 0;
    // Whether the desktop has a notification area for the icon now.
    virtual bool isAvailable() const { return true; }

    // The system's tray (QSystemTrayIcon).
    static std::unique_ptr<TrayIcon> create(QObject* parent = nullptr);

Q_SIGNALS:
    void leftClicked();
    void rightClicked();
    void itemClicked(const QString& key);
    // isAvailable() changed: the notification area came or went.
    void availabilityChanged();
};

}  // namespace vell
