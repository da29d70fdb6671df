// The home screen's side panels under live changes: a channel of 30 rooms whose call room holds
// 100 people, beside a members panel of 500 members. Each benchmark is one change and the
// screen's whole reaction to it on the UI thread, repaints included:
// - a speaker change in the call (the speaking ring moves from one occupant to another),
// - a presence change (one person leaves the call or comes back),
// - a notification of the room socket that changes nothing shown.
// Goal: under 1 ms each.
#include "features/members/members_panel.h"
#include "features/sidebar/channel_sidebar.h"

#include "home_bench.h"

#include <QJsonArray>

namespace {

using namespace vell;

constexpr int roomCount = 30;
constexpr int occupantCount = 100;
constexpr int memberCount = 500;

QString memberId(int m) { return QStringLiteral("user-%1").arg(m); }

struct Service : test::FakePlatform {
    Service() {
        QJsonArray rooms;
        for (int r = 0; r < roomCount; ++r) {
            rooms.append(QJsonObject{{"id", QStringLiteral("room-%1").arg(r)},
                                     {"name", QStringLiteral("روم شماره %1").arg(r)},
                                     {"kind", r % 3 == 1 ? "TEXT" : r % 3 == 2 ? "BOTH" : "VOICE"},
                                     {"isPrivate", r % 7 == 6},
                                     {"emoji", r % 2 ? "🎮" : ""}});
        }
        QJsonArray people;
        for (int m = 0; m < memberCount; ++m) {
            QJsonObject member{{"id", memberId(m)},
                               {"username", QStringLiteral("player%1").arg(m)},
                               {"displayName", QStringLiteral("بازیکن %1").arg(m)},
                               {"isOnline", m % 2 == 0},
                               {"role", m < 3 ? "ADMIN" : "MEMBER"}};
            if (m % 4 == 0) member["activity"] = QStringLiteral("Counter-Strike 2");
            people.append(member);
        }
        const QJsonObject channel{{"id", "c0"}, {"name", QStringLiteral("کانال بزرگ")}, {"ownerId", memberId(0)},
                                  {"inviteCode", "CODE1234"}};
        QJsonObject detail = channel;
        detail["rooms"] = rooms;
        detail["members"] = people;
        http.on("GET", "/channels", test::ScriptedReply::json(200, QJsonArray{channel}));
        http.on("GET", "/channels/c0", test::ScriptedReply::json(200, detail));
        http.on("GET", "/profile/me", test::ScriptedReply::json(200, QJsonObject{{"id", memberId(0)}, {"username", "me"}}));
        http.on("POST", "/channels/rooms/room-0/token",
                test::ScriptedReply::json(200, QJsonObject{{"url", "ws://127.0.0.1:7880"}, {"token", "media"}}));
    }
};

// The whole home screen, signed in, in the call of room 0 with 99 others.
struct Screen {
    Service service;
    test::HomeWindow window{service};
    std::unique_ptr<VellApp>& app = window.app;
    VellHome*& home = window.home;
    test::FakeMediaRoom* room = nullptr;

    Screen() {
        window.signInAndShow();
        test::runTask(app->voice().joinRoom(QStringLiteral("c0"), QStringLiteral("room-0"), QStringLiteral("روم")));
        room = service.engine.room();
        for (int m = 1; m < occupantCount; ++m) join(m);
        test::drainEvents();
    }
    void join(int m) {
        // As the service's media tokens describe a participant.
        const QString metadata = QStringLiteral(R"({"u":"player%1","n":"بازیکن %1"})").arg(m);
        room->addRemote(memberId(m), QStringLiteral("بازیکن %1").arg(m), metadata);
        room->fire(media::ParticipantConnected{memberId(m)});
    }
    void leave(int m) {
        room->removeRemote(memberId(m));
        room->fire(media::ParticipantDisconnected{memberId(m)});
    }
    bool ready() const {
        return home->channelSidebar()->rows().rowCount() == roomCount + occupantCount &&
               home->members()->rows().rowCount() == memberCount;
    }
};

void SpeakerChange(benchmark::State& state) {
    Screen screen;
    if (!screen.ready()) state.SkipWithError("the panels are not filled");
    int turn = 0;
    for (auto _ : state) {
        screen.room->fire(media::ActiveSpeakersChanged{{memberId(1 + turn++ % 2)}});
        QCoreApplication::processEvents();
    }
    state.SetLabel("goal: < 1 ms");
}
BENCHMARK(SpeakerChange)->Unit(benchmark::kMicrosecond);

void PresenceChange(benchmark::State& state) {
    Screen screen;
    if (!screen.ready()) state.SkipWithError("the panels are not filled");
    bool gone = false;
    for (auto _ : state) {
        gone ? screen.join(50) : screen.leave(50);
        gone = !gone;
        QCoreApplication::processEvents();
    }
    state.SetLabel("goal: < 1 ms");
}
BENCHMARK(PresenceChange)->Unit(benchmark::kMicrosecond);

void SocketNotification(benchmark::State& state) {
    Screen screen;
    if (!screen.ready()) state.SkipWithError("the panels are not filled");
    for (auto _ : state) {
        Q_EMIT screen.app->socket().changed();
        QCoreApplication::processEvents();
    }
    state.SetLabel("goal: < 1 ms");
}
BENCHMARK(SocketNotification)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vell::test::runBenchmarks(argc, argv); }
