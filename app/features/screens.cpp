// Until their own screens are built, each factory gives a plain placeholder.
#include "features/screens.h"

#include "features/auth/auth_screen.h"
#include "features/banners/update_banner.h"
#include "features/home/vell_home.h"
#include "features/placeholder_screen.h"
#include "features/stage/stage_demo.h"
#include "ui/buttons.h"
#include "ui/dialog_frame.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "core/launch_options.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vell {

QWidget* makeAuthScreen(Session& session, std::function<void()> onSignedIn, QWidget* parent) {
    return new AuthScreen(session, std::move(onSignedIn), {}, Clock::system(), parent);
}

QWidget* makeHomeScreen(VellApp& app, SignOutAction signOut, QWidget* parent) {
    return new VellHome(app, std::move(signOut), {}, parent);
}

QWidget* makeStageDemo(VellApp& app, QWidget* parent) { return new StageDemo(app, parent); }

QWidget* makeUpdateBanner(VellApp& app, QWidget* parent) { return new UpdateBanner(app.updater(), parent); }

QCoro::Task<void> showSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut) {
    Q_UNUSED(app);
    QString description = QStringLiteral("حساب، صدا و میکروفون، کلیدهای میانبر، اورلی بازی، ظاهر، "
                                         "برنامه و بازخورد اینجا خواهد بود.");
    if (const auto section = settingsDemoSection()) {
        description += QStringLiteral(" (بخش %1)").arg(*section);
    }
    auto* frame = new DialogFrame(QStringLiteral("تنظیمات"), st::largeDialog);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new TextBlock(description, st::muted.withSize(14)));
    if (signOut) {
        // The dialog closes first; the sign-out then runs on its own.
        auto* button = new GhostButton(PlaceholderScreen::signOutLabel);
        button->setClickedCallback([frame, signOut] {
            frame->dismiss();
            spawn(signOut(), "sign-out");
        });
        column->addWidget(button, 0, Qt::AlignLeading);
    }
    frame->setBody(body);
    co_await DialogFrame::ask(context, frame);
}

}  // namespace vell
