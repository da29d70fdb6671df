#include "platform/tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vell {
namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    explicit SystemTrayIcon(QObject* parent) : TrayIcon(parent), _icon(new QSystemTrayIcon(this)) {
        // The menu is not handed to the system: it would pop it up itself and then again here.
        QObject::connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) Q_EMIT leftClicked();
            if (reason == QSystemTrayIcon::Context) Q_EMIT rightClicked();
        });
        // Qt tells nobody when the notification area goes away (its panel ends or restarts):
        // look now and then. The answer is cached by the platform, so a look costs nothing.
        _available = QSystemTrayIcon::isSystemTrayAvailable();
        auto* watch = new QTimer(this);
        watch->setInterval(availabilityPollMs);
        QObject::connect(watch, &QTimer::timeout, this, [this] {
            const bool available = QSystemTrayIcon::isSystemTrayAvailable();
            if (available == _available) return;
            _available = available;
            Q_EMIT availabilityChanged();
        });
        watch->start();
    }
    ~SystemTrayIcon() override { delete _menu; }

    bool setIcon(const QString& path) override {
        const QIcon icon(path);
        if (icon.isNull() || icon.availableSizes().isEmpty()) return false;
        _icon->setIcon(icon);
        if (!_removed) _icon->show();
        return true;
    }

    void setToolTip(const QString& text) override { _icon->setToolTip(text); }

    void setMenu(const std::vector<TrayMenuItem>& items) override {
        auto* menu = new QMenu();
        for (const TrayMenuItem& item : items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            // Labels are plain text: a '&' must not become a mnemonic.
            QAction* action = menu->addAction(QString(item.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
            const QString key = item.key;
            QObject::connect(action, &QAction::triggered, this, [this, key] { Q_EMIT itemClicked(key); });
        }
        // The old menu may be the one on screen: let it close first.
        if (_menu) _menu->deleteLater();
        _menu = menu;
    }

    void popUpMenu() override {
        if (_menu && !_removed) _menu->popup(QCursor::pos());
    }

    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void remove() override {
        _removed = true;
        _icon->hide();
        if (_menu) _menu->close();
    }

private:
    static constexpr int availabilityPollMs = 2000;
    QSystemTrayIcon* _icon;
    bool _available = false;
    QPointer<QMenu> _menu;
    bool _removed = false;
};

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::create(QObject* parent) { return std::make_unique<SystemTrayIcon>(parent); }

}  // namespace vell
