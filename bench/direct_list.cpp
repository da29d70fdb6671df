// The direct list with 1,000 conversations:
// - one keystroke in the user search, with what the list does on the UI thread for it and the
//   repaint it causes (the debounced request aside: its timer runs on a clock that never fires
//   here). Goal: under 2 ms.
// - one notification of the direct controller (a new message, a read receipt): the rows are
//   rebuilt from the controller and diffed, and the changed ones repainted.
#include "features/direct/direct_list.h"

#include "ui/fields.h"
#include "core/direct_controller.h"

#include "home_bench.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

using namespace vell;

struct Service : test::FakePlatform {
    explicit Service(int conversations) {
        QJsonArray list;
        for (int i = 0; i < conversations; ++i) {
            const QJsonObject other{{"id", QStringLiteral("user-%1").arg(i)},
                                    {"username", QStringLiteral("player%1").arg(i)},
                                    {"displayName", QStringLiteral("بازیکن شمارهٔ %1").arg(i)}};
            const QJsonObject last{{"id", QStringLiteral("m%1").arg(i)},
                                   {"senderId", other.value("id")},
                                   {"createdAt", "2026-03-01T10:00:00Z"},
                                   {"body", QStringLiteral("سلام، امشب بازی می‌کنی؟ ساعت %1").arg(i % 24)}};
            list.append(QJsonObject{{"id", QStringLiteral("c%1").arg(i)},
                                    {"otherUser", other},
                                    {"unreadCount", i % 7 == 0 ? i % 5 + 1 : 0},
                                    {"lastMessage", last}});
        }
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "me"}, {"username", "me"}}));
        http.on("GET", "/chat/conversations", test::ScriptedReply::json(200, list));
        http.on("GET", "/blocks", test::ScriptedReply::json(200, QJsonArray{}));
        http.on("GET", "/calls/history", test::ScriptedReply::json(200, QJsonArray{}));
        http.on("GET", "/friends/search", test::ScriptedReply::json(200, QJsonArray{}));
    }
};

struct Screen {
    Service service{1000};
    test::ThemedHost host;
    std::unique_ptr<VellApp> app;
    DirectList* list = nullptr;

    Screen() {
        host.setLayoutDirection(Qt::RightToLeft);
        OverlayHost::install(&host);
        app = std::make_unique<VellApp>(service.platform());
        test::runTask(app->session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("r")}));
        app->direct().start();
        auto* layout = new QVBoxLayout(&host);
        list = new DirectList(*app, {.clock = &service.clock});
        layout->addWidget(list);
        host.resize(272, 700);
        host.show();
        test::waitUntil([&] { return app->direct().conversations().size() == 1000; });
        test::drainEvents();
        host.repaint();
    }
    ~Screen() {
        delete list;
        app->dispose();
        test::drainEvents();
    }
};

void SearchKeystroke(benchmark::State& state) {
    Screen screen;
    QLineEdit* input = screen.list->searchField()->input();
    QTest::keyClicks(input, QStringLiteral("pl"));
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        // Types a third letter, then takes it back: every keystroke restarts the search's wait.
        if (typed) {
            QTest::keyClick(input, Qt::Key_Backspace);
        } else {
            QTest::keyClick(input, 'a');
        }
        typed = !typed;
        QCoreApplication::processEvents();
    }
    if (screen.service.http.countOf("GET", "/friends/search") != 0) state.SkipWithError("a search ran");
    state.SetLabel("goal: < 2 ms");
}
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMicrosecond);

// The first keystroke that turns the search on: the body switches from the conversations to
// the search results.
void SearchStarts(benchmark::State& state) {
    Screen screen;
    QLineEdit* input = screen.list->searchField()->input();
    QTest::keyClick(input, 'p');
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(input, 'l');
        QCoreApplication::processEvents();
        QTest::keyClick(input, Qt::Key_Backspace);
        QCoreApplication::processEvents();
    }
    state.SetLabel("two keystrokes: on and off again");
}
BENCHMARK(SearchStarts)->Unit(benchmark::kMicrosecond);

void ControllerNotification(benchmark::State& state) {
    Screen screen;
    for (auto _ : state) {
        Q_EMIT screen.app->direct().changed();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(ControllerNotification)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vell::test::runBenchmarks(argc, argv); }
