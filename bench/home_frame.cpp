// The home screen's two hot paths, over a service on loopback that answers at once:
// - sign-in to the first painted home frame: the tokens are stored, the profile, the channel
//   list (10 channels) and the first channel's detail (8 rooms, 200 members) load, and the
//   screen paints with the detail shown. Goal: median under 300 ms beyond the service's replies.
// - one presence notification of the room socket in a channel of 500 members: what the screen
//   does on the UI thread for it, repaints included. Goal: under 1 ms.
#include "home_bench.h"

#include <QJsonArray>

namespace {

using namespace vell;

QJsonObject detailJson(const QString& id, int members) {
    QJsonArray rooms;
    for (int r = 0; r < 8; ++r) {
        rooms.append(QJsonObject{{"id", QStringLiteral("%1-room-%2").arg(id).arg(r)},
                                 {"name", QStringLiteral("روم شماره %1").arg(r)},
                                 {"kind", r % 3 == 0 ? "VOICE" : r % 3 == 1 ? "TEXT" : "BOTH"},
                                 {"emoji", "🎮"}});
    }
    QJsonArray people;
    for (int m = 0; m < members; ++m) {
        people.append(QJsonObject{{"id", QStringLiteral("user-%1").arg(m)},
                                  {"username", QStringLiteral("player%1").arg(m)},
                                  {"displayName", QStringLiteral("بازیکن %1").arg(m)},
                                  {"isOnline", m % 2 == 0},
                                  {"role", m == 0 ? "ADMIN" : "MEMBER"}});
    }
    return {{"id", id}, {"name", QStringLiteral("کانال %1").arg(id)}, {"ownerId", "user-0"},
            {"inviteCode", "CODE1234"}, {"rooms", rooms}, {"members", people}};
}

// The hub over a scripted service holding `channels` channels of `members` members.
struct Service : test::FakePlatform {
    explicit Service(int members) {
        QJsonArray list;
        for (int c = 0; c < 10; ++c) {
            const QString id = QStringLiteral("c%1").arg(c);
            const QJsonObject detail = detailJson(id, members);
            list.append(QJsonObject{{"id", id}, {"name", detail.value("name")}, {"ownerId", "user-0"}});
            http.on("GET", QByteArray("/channels/") + id.toUtf8(), test::ScriptedReply::json(200, detail));
        }
        http.on("GET", "/channels", test::ScriptedReply::json(200, list));
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", "user-1"}, {"username", "me"}}));
    }
};

void SignInToFirstHomeFrame(benchmark::State& state) {
    Service service(200);
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<test::HomeWindow>(service);
        test::drainEvents();
        state.ResumeTiming();
        screen->signInAndShow();
        state.PauseTiming();
        if (!screen->home->model().detail() || screen->home->model().detail()->members.size() != 200) {
            state.SkipWithError("the detail did not load");
        }
        screen.reset();
        state.ResumeTiming();
    }
    state.SetLabel("goal: median < 300 ms beyond the service's replies");
}
BENCHMARK(SignInToFirstHomeFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

// The scripted service's own share: the same four replies fetched without a screen.
void ServiceRepliesAlone(benchmark::State& state) {
    Service service(200);
    VellApp app(service.platform());
    test::runTask(app.session().setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("r")}, false));
    for (auto _ : state) {
        test::runTask(app.session().loadProfile());
        const auto token = test::runTask(app.session().validAccessToken());
        benchmark::DoNotOptimize(test::runTask(app.api().fetchChannels(*token)));
        benchmark::DoNotOptimize(test::runTask(app.api().fetchChannel(*token, QStringLiteral("c0"))));
    }
    app.dispose();
}
BENCHMARK(ServiceRepliesAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void PresenceNotification(benchmark::State& state) {
    Service service(500);
    test::HomeWindow screen(service);
    screen.signInAndShow();
    test::drainEvents();
    for (auto _ : state) {
        // What the room socket does on a presence event: notify its listeners.
        Q_EMIT screen.app->socket().changed();
        QCoreApplication::processEvents();
    }
    state.SetLabel("goal: < 1 ms");
}
BENCHMARK(PresenceNotification)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vell::test::runBenchmarks(argc, argv); }
