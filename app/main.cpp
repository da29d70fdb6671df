#include "main.h"

#include "features/app_flow.h"
#include "features/vell_root.h"
#include "ui/text_style.h"
#include "platform/preference_store.h"
#include "platform/single_instance.h"
#include "platform/window_frame.h"
#include "platform/window_manager.h"
#include "core/launch_options.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QDebug>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace vell {
namespace {

constexpr QSize windowSize{1180, 760};
constexpr QSize minimumWindowSize{940, 640};
constexpr QRgb windowBackground = 0xFF07040F;
const QString windowTitle = QStringLiteral("Corvantine Vell");

// For the start-up benchmark: writes the wall time of the first painted frame, in ms since
// 1970, to the file that VELL_FIRST_FRAME_FILE names. It watches the whole application, since
// the window's opaque children may be painted without the window itself.
class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(QWidget* window, QString path) : QObject(window), _window(window), _path(std::move(path)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _done) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != _window) return false;
        _done = true;
        // After this paint has been handed to the window system.
        QMetaObject::invokeMethod(this, [this] {
            QFile file(_path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
            }
            qApp->removeEventFilter(this);
        }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* _window;
    QString _path;
    bool _done = false;
};

}  // namespace

bool createNativeWindow(QWidget& window) {
    window.winId();
    return window.windowHandle() && window.windowHandle()->handle();
}

int appMain(const QStringList& arguments, const AppStart& start) {
    // Before anything else: a second instance ends before the window is touched.
    SingleInstance instance(start.instanceKey.isEmpty() ? SingleInstance::defaultKey() : start.instanceKey);
    if (!instance.ensureSingleInstance()) return 0;

    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    registerAppFonts();

    QWidget window;
    WindowManager windowManager(&window);
    SettingsPreferenceStore preferences(start.preferencesFile);

    const LaunchOptions options = LaunchOptions::parse(arguments);
    const bool startMinimized = options.startMinimized(preferences);

    windowManager.setFrameless(true);
    windowManager.leaveFullScreen();
    if (windowManager.isMaximized()) windowManager.unmaximize();
    windowManager.setSize(windowSize);
    windowManager.centre();
    windowManager.setMinimumSize(minimumWindowSize);
    windowManager.setBackgroundColour(QColor::fromRgba(windowBackground));
    windowManager.setTitle(windowTitle);
    followSystemFrameTheme(&window);
    windowManager.setPreventClose(true);
    setLaunchOptions(options);
    // The system refused the window: nothing can be shown, so the event loop is not entered.
    if (!start.createWindow(window)) {
        qCritical().noquote() << "the main window cannot be created";
        return 1;
    }

    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The real platform layers: every one the bundle leaves out is the system's own.
    auto* root = new VellRoot(Platform{.preferences = preferences}, windowManager, options, nullptr, &window);
    layout->addWidget(root);
    QObject::connect(root, &VellRoot::finished, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, root,
                     [root] { root->controller().showWindow(); });

    if (const QString probe = qEnvironmentVariable("VELL_FIRST_FRAME_FILE"); !probe.isEmpty()) {
        new FirstFrameProbe(&window, probe);
    }
    // For the start-up benchmark's idle figures: the window's backdrop and title bar alone.
    if (qEnvironmentVariableIsSet("VELL_BENCH_BACKDROP_ONLY")) {
        for (StageSwitcher* stage : root->findChildren<StageSwitcher*>()) stage->hide();
    }
    root->controller().showAtStart(startMinimized);
    // Hiding to the tray must not end the program; only quit does.
    QApplication::setQuitOnLastWindowClosed(false);
    const int code = QApplication::exec();
    delete root;  // the hub is disposed while the preferences still exist
    return code;
}

}  // namespace vell
