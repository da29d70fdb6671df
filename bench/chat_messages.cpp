// Decoding one page of chat history (50 messages, as the service sends it) into ChatMessages:
// the work done for every page a chat loads. Goal: under 0.2 ms per page.
#include "core/vell_models.h"

#include "base/json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

namespace {

// Times how long one synthetic page of chat JSON takes to become message objects, and how much of
// that is parsing. The page is built once as bytes before each timed loop, so its construction is
// not measured. One benchmark parses those bytes and converts every array entry; the other stops
// after the parse, so the gap between them is roughly the cost of the conversion. The entry point
// settles the time zone before either runs.
QByteArray realisticPage() {
    QJsonArray page;
    for (int i = 0; i < 50; ++i) {
        // Seven senders repeat through the page: messages 1 and 8 both come from usr_1. The online
        // flag follows the message index instead, so it is false in the first and true in the
        // second.
        QJsonObject sender{{"id", QStringLiteral("usr_%1").arg(i % 7)},
                           {"username", QStringLiteral("player%1").arg(i % 7)},
                           {"displayName", QStringLiteral("بازیکن شماره %1").arg(i % 7)},
                           {"avatarUrl", QStringLiteral("/media/avatars/%1.png").arg(i % 7)},
                           {"isOnline", i % 2 == 0},
                           {"activity", i % 3 == 0 ? QJsonValue("Counter-Strike 2") : QJsonValue(QJsonValue::Null)},
                           {"role", "MEMBER"}};
        QJsonObject message{{"id", QStringLiteral("msg_%1_5f2c9a1e").arg(i)},
                            {"roomId", "room_8d1f"},
                            {"senderId", sender.value("id")},
                            {"createdAt", QStringLiteral("2024-03-20T08:%1:15.250Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
                            {"body", i % 5 == 4 ? QJsonValue(QJsonValue::Null)
                                                : QJsonValue(QStringLiteral("سلام بچه‌ها، کی برای رنک آماده‌ست؟ پیام %1").arg(i))},
                            {"sender", sender}};
        // Must match the condition that nulls the body above, so a message has either text or
        // media. Ten of the 50 qualify: 4, 14, 24 and so on are images, 9, 19, 29 and so on voice.
        if (i % 5 == 4) {
            message.insert("mediaType", i % 10 == 4 ? "IMAGE" : "VOICE");
            message.insert("mediaUrl", QStringLiteral("/media/chat/%1.bin").arg(i));
            message.insert("mediaDurationSec", 12.4);
        }
        // The first match is message 1, so the index i - 1 never goes below 0.
        if (i % 4 == 1) {
            message.insert("replyToId", QStringLiteral("msg_%1_5f2c9a1e").arg(i - 1));
            message.insert("replyTo", QJsonObject{{"id", QStringLiteral("msg_%1").arg(i - 1)},
                                                  {"body", "قبلی"},
                                                  {"sender", QJsonObject{{"displayName", "علی"}}}});
        }
        if (i % 9 == 0) message.insert("editedAt", "2024-03-20T09:00:00.000Z");
        page.append(message);
    }
    return vell::toJsonText(page);
}

void DecodeChatPage(benchmark::State& state) {
    const QByteArray page = realisticPage();
    for (auto _ : state) {
        const auto parsed = vell::parseJson(page);
        std::vector<vell::ChatMessage> messages;
        // Reserved inside the loop, so each iteration pays for one vector allocation but no
        // regrowth.
        messages.reserve(50);
        for (const QJsonObject& object : vell::mapList(vell::expectArray(*parsed.value, "page"))) {
            messages.push_back(vell::ChatMessage::fromJson(object));
        }
        benchmark::DoNotOptimize(messages.data());
        // Reports an error when entries are dropped, since decoding fewer messages would look like
        // a speed-up.
        if (messages.size() != 50) state.SkipWithError("page lost messages");
    }
    state.counters["bytes"] = static_cast<double>(page.size());
    state.SetLabel("goal: < 0.2 ms per page");
}
BENCHMARK(DecodeChatPage)->Unit(benchmark::kMicrosecond);

// The share of the page that is Qt's JSON parser alone.
void ParsePageJsonOnly(benchmark::State& state) {
    const QByteArray page = realisticPage();
    for (auto _ : state) benchmark::DoNotOptimize(vell::parseJson(page));
}
BENCHMARK(ParsePageJsonOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The tests' zone. Without TZ glibc reads the zone file again on every local-time
    // conversion, which is not what the client pays on Windows.
    setenv("TZ", "Asia/Tehran", 0);
    tzset();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
