// Until their own screens are built, each factory gives a plain placeholder.
#include "features/screens.h"

#include "features/auth/auth_screen.h"
#include "features/home/vell_home.h"
#include "features/placeholder_screen.h"
#include "ui/overlay_host.h"
#include "core/launch_options.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vell {
namespace {

// A modal stand-in for a dialog: the black barrier at 54 % and the placeholder card over it.
// A click on the barrier or Escape closes it.
class PlaceholderDialog : public QWidget {
public:
    PlaceholderDialog(PlaceholderScreen* content, Completion<void> closed)
        : _content(content), _closed(std::move(closed)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        setFocusPolicy(Qt::StrongFocus);
    }
    ~PlaceholderDialog() override { _closed.setValue(); }

    void close() {
        _closed.setValue();
        if (OverlayHost* host = OverlayHost::of(this)) {
            host->remove(this);
        } else {
            deleteLater();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.54));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!_content->childAt(_content->mapFrom(this, event->position().toPoint()))) close();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) close();
    }

private:
    PlaceholderScreen* _content;
    Completion<void> _closed;
};

}  // namespace

QWidget* makeAuthScreen(Session& session, std::function<void()> onSignedIn, QWidget* parent) {
    return new AuthScreen(session, std::move(onSignedIn), {}, Clock::system(), parent);
}

QWidget* makeHomeScreen(VellApp& app, SignOutAction signOut, QWidget* parent) {
    return new VellHome(app, std::move(signOut), {}, parent);
}

QWidget* makeStageDemo(VellApp& app, QWidget* parent) {
    return new PlaceholderScreen(QStringLiteral("نمایش صحنهٔ صدا"),
                                 QStringLiteral("صحنهٔ صدا با چهار شرکت‌کنندهٔ نمونه اینجا خواهد بود."),
                                 &app.session(), {}, parent);
}

QWidget* makeUpdateBanner(VellApp& app, QWidget* parent) {
    Q_UNUSED(app);
    // Nothing to offer yet: an empty layer the pointer passes through.
    auto* banner = new QWidget(parent);
    banner->setAttribute(Qt::WA_TransparentForMouseEvents);
    banner->setAttribute(Qt::WA_NoSystemBackground);
    return banner;
}

QCoro::Task<void> showSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return;
    Completion<void> closed;
    QString description = QStringLiteral("حساب، صدا و میکروفون، کلیدهای میانبر، اورلی بازی، ظاهر، "
                                         "برنامه و بازخورد اینجا خواهد بود.");
    if (const auto section = settingsDemoSection()) {
        description += QStringLiteral(" (بخش %1)").arg(*section);
    }
    QPointer<PlaceholderDialog> dialog;
    SignOutAction closeThenSignOut;
    if (signOut) {
        closeThenSignOut = [&dialog, signOut]() -> QCoro::Task<void> {
            if (dialog) dialog->close();
            co_await signOut();
        };
    }
    auto* content = new PlaceholderScreen(QStringLiteral("تنظیمات"), description, &app.session(), closeThenSignOut);
    dialog = new PlaceholderDialog(content, closed);
    host->insert(dialog, OverlayLayer::dialogs);
    dialog->setFocus();
    co_await closed;
}

}  // namespace vell
