// The chat panel of a room as a user sees it, at device pixel ratio 1.5, over a fake backend:
//  - a scroll frame (a wheel step up, the list painted) with 50 and with 5,000 messages loaded,
//    which should cost the same, each under 4 ms: only rows in view are measured and painted,
//    and bodies are shaped once per width;
//  - the memory the rows take beyond the messages themselves, once every row was shown (its
//    body shaped and kept): under 2 KiB a message;
//  - opening a room's chat: from the service's first page of 50 to the first painted frame,
//    under 50 ms.
#include "core/chat_controller.h"
#include "core/session.h"
#include "features/chat/chat_panel.h"
#include "ui/painted_list.h"
#include "ui/text_style.h"

#include "support/access_tokens.h"
#include "support/fake_audio_recorder.h"
#include "support/fake_chat_backend.h"
#include "support/fake_token_protection.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/themed_host.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>

#include <malloc.h>

#include <cstdlib>
#include <memory>

using namespace vell;

namespace {

constexpr double scale = 1.5;
const QSize panelSize(640, 760);

std::vector<ChatMessage> history(int count) {
    static const QString sentences[] = {
        QStringLiteral("سلام بچه‌ها، کی برای رنک آماده‌ست؟ 🎮"),
        QStringLiteral("من تا ده دقیقه دیگه می‌رسم، فقط یه آپدیت کوچیک Steam مونده."),
        QStringLiteral("صدای میکروفونم رو دارین؟ فکر کنم headset دوباره قطع و وصل می‌شه 😅"),
        QStringLiteral("دیشب بازی خیلی خوب بود، مخصوصاً راند آخر که برگردوندیم."),
        QStringLiteral("کسی لینک سرور جدید رو داره؟ https://example.com/join/abc"),
    };
    std::vector<ChatMessage> out;
    out.reserve(std::size_t(count));
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.id = QStringLiteral("msg_%1").arg(i);
        m.senderId = QStringLiteral("user_%1").arg(i % 7);
        VellUser sender;
        sender.id = m.senderId;
        sender.displayName = QStringLiteral("بازیکن شماره %1").arg(i % 7);
        m.sender = sender;
        m.createdAt = start.addSecs(97 * i);
        QString body;
        for (int s = 0; s <= i % 3; ++s) body += sentences[(i + s) % 5] + QLatin1Char(' ');
        m.body = body.trimmed();
        if (i % 11 == 5) {
            m.replyToId = QStringLiteral("msg_%1").arg(i - 1);
            m.replyPreview = sentences[i % 5];
            m.replySenderName = QStringLiteral("بازیکن");
        }
        if (i % 17 == 3) m.editedAt = m.createdAt.addSecs(30);
        out.push_back(std::move(m));
    }
    return out;
}

// One signed-in user and a chat panel over a fake backend whose first page the bench answers.
struct PanelBench {
    ApiClient api{QStringLiteral("http://127.0.0.1:9"), Clock::system()};
    test::MemoryPreferenceStore preferences;
    Session session{preferences, api, std::make_unique<test::FakeTokenProtection>()};
    std::shared_ptr<test::FakeAudioRecorder> recorder = std::make_shared<test::FakeAudioRecorder>();
    KeptVoices kept;
    test::ThemedHost host;
    test::FakeChatBackend* backend = nullptr;
    Completion<std::vector<ChatMessage>> first;
    ChatPanel* panel = nullptr;

    PanelBench() {
        test::runTask(session.setTokens(TokenPair{test::longLivedAccessToken(), QStringLiteral("r")}, false));
        UserProfile me;
        me.id = QStringLiteral("user_0");
        session.setProfile(me);
        host.setLayoutDirection(Qt::RightToLeft);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        ChatPanelOptions options;
        options.chatKey = QStringLiteral("room-1");
        options.makeBackend = [this] {
            auto fake = std::make_unique<test::FakeChatBackend>();
            fake->key = QStringLiteral("room/room-1");
            backend = fake.get();
            first = fake->nextPage();
            return std::unique_ptr<ChatBackend>(std::move(fake));
        };
        panel = new ChatPanel(
            session,
            [this](std::unique_ptr<ChatBackend> b, ChatController::SentCallback onSent) {
                return std::make_unique<ChatController>(api, std::move(b), session, std::move(onSent), Clock::system(),
                                                        [this] { return recorder; }, kept);
            },
            options, &host);
        layout->addWidget(panel);
        host.resize(panelSize);
        host.show();
        test::drainEvents();
    }
    ~PanelBench() {
        delete panel;
        test::drainEvents();
    }
    void answer(std::vector<ChatMessage> messages) {
        first.setValue(std::move(messages));
        test::drainEvents();
        first = {};  // the page's copy goes, as the network reply's does
    }
};

QImage target() {
    QImage image(panelSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

// A wheel step up a frame from the newest row; each frame paints the whole list at 1.5x.
void ScrollFrame(benchmark::State& state) {
    PanelBench bench;
    bench.answer(history(50));
    // Older pages of 50 up to the count, as scrolling up loads them.
    std::vector<ChatMessage> all = history(int(state.range(0)));
    {
        ChatController& chat = bench.panel->controller();
        for (std::size_t loaded = 50; loaded < all.size(); loaded += 50) {
            Completion<std::vector<ChatMessage>> page = bench.backend->nextPage();
            spawn(chat.loadMore(), "bench page");
            const std::size_t end = all.size() - loaded;
            page.setValue(std::vector<ChatMessage>(all.begin() + std::ptrdiff_t(end - 50), all.begin() + std::ptrdiff_t(end)));
            test::drainEvents();
        }
    }
    PaintedList* list = bench.panel->list();
    QImage image = target();
    for (int i = 0; i < 3; ++i) list->render(&image);
    const int shapedBefore = bench.panel->rows().shapedCount();
    int frames = 0;
    for (auto _ : state) {
        if (list->scrollTop() < 300) list->scrollTo(list->scrollMax());
        list->scrollTo(list->scrollTop() - 48);
        image.fill(Qt::transparent);
        list->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        ++frames;
    }
    state.counters["messages"] = double(bench.panel->controller().messages().size());
    state.counters["shaped_per_frame"] =
        benchmark::Counter(double(bench.panel->rows().shapedCount() - shapedBefore) / std::max(1, frames));
    state.SetLabel("goal: < 4 ms, the same for 50 and 5000");
}
BENCHMARK(ScrollFrame)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap the panel takes for 5,000 messages beyond the messages' own data (their texts, made
// before), once every row was in view: the controller's and the rows' vectors, the list's
// measures and every shaped body.
void RowMemory(benchmark::State& state) {
    for (auto _ : state) {
        PanelBench bench;
        // The frame the rows are painted into is the screen's, not the messages'.
        QImage image = target();
        const std::size_t empty = heapInUse();
        std::vector<ChatMessage> all = history(5000);
        const std::size_t start = heapInUse();
        bench.answer(all);  // one page of 5,000: the controller holds them, the rows follow
        const std::size_t held = heapInUse() - start;
        PaintedList* list = bench.panel->list();
        for (int top = list->scrollMax(); top > 0; top -= 400) {
            list->scrollTo(top);
            list->render(&image);
        }
        list->scrollTo(0);
        list->render(&image);
        const std::size_t grown = heapInUse() - start;
        state.counters["bytes_per_message_beyond_data"] = double(grown) / 5000.0;
        state.counters["data_bytes_per_message"] = double(start - empty) / 5000.0;
        state.counters["held_before_shown"] = double(held) / 5000.0;  // the vectors, before any body is shaped
        state.counters["shaped"] = bench.panel->rows().shapedCount();
    }
    state.SetLabel("goal: < 2048 bytes a message");
}
BENCHMARK(RowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the first page's reply to the first painted frame of the chat.
void OpenRoomChat(benchmark::State& state) {
    const std::vector<ChatMessage> page = history(50);
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<PanelBench>();
        QImage image = target();
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        bench->first.setValue(page);
        QCoreApplication::processEvents();
        bench->host.render(&image);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
    state.SetLabel("goal: < 50 ms beyond the reply");
}
BENCHMARK(OpenRoomChat)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "1.5", 0);
    QApplication app(argc, argv);
    registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
