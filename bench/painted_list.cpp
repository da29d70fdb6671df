// The kit's painted list as a chat uses it: rows of a name line and wrapped Persian text, at
// device pixel ratio 1.5, bottom-anchored. One scroll frame (scroll by a wheel step, paint the
// list) with 5,000 rows and with 50, which should cost the same: only the rows in view are
// measured and painted. Goal: under 4 ms a frame. And an update of one row in view: the new
// vector diffed by key, then what the window repaints, which should be that row alone
// (the rows_painted counter).
#include "ui/painted_list.h"
#include "ui/text_style.h"

#include "support/themed_host.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

using namespace vell;

namespace {

constexpr double scale = 1.5;
const QSize listSize(560, 720);

struct Message {
    QString id;
    QString name;
    QString body;
    bool operator==(const Message&) const = default;
};

class MessageRows final : public KeyedRows<Message> {
public:
    static constexpr double padding = 10;
    static constexpr double avatar = 36;
    mutable int paints = 0;
    const QWidget* host = nullptr;

    TextStyle nameStyle() const { return appTextStyle(13, {.weight = 700}); }
    TextStyle bodyStyle() const { return appTextStyle(14); }
    double textWidth(double width) const { return width - 3 * padding - avatar; }

    int rowHeight(int row, int width) const override {
        const Message& m = at(row);
        const double body = measureText(m.body, bodyStyle(), textWidth(width)).height();
        return int(std::ceil(padding + nameStyle().lineHeight() + body + padding));
    }
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override {
        ++paints;
        const Message& m = at(row);
        const LumvanePalette& palette = paletteOf(host);
        painter.setRenderHint(QPainter::Antialiasing);
        if (paint.state.over) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette.text, 0.035));
            painter.drawRoundedRect(paint.rect.adjusted(4, 1, -4, -1), 12, 12);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(paint.place(QRectF(padding, padding, avatar, avatar)));
        const double x = 2 * padding + avatar;
        const double nameHeight = nameStyle().lineHeight();
        paintText(painter, paint.place(QRectF(x, padding, textWidth(paint.width()), nameHeight)), m.name,
                  nameStyle().withColor(palette.accent), {.elide = true});
        paintText(painter,
                  paint.place(QRectF(x, padding + nameHeight, textWidth(paint.width()),
                                     paint.rect.height() - 2 * padding - nameHeight)),
                  m.body, bodyStyle().withColor(palette.text), {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true});
    }

protected:
    QString keyOf(const Message& m) const override { return m.id; }
};

std::vector<Message> messages(int count) {
    static const QString sentences[] = {
        QStringLiteral("سلام بچه‌ها، کی برای رنک آماده‌ست؟"),
        QStringLiteral("من تا ده دقیقه دیگه می‌رسم، فقط یه آپدیت کوچیک مونده."),
        QStringLiteral("صدای میکروفونم رو دارین؟ فکر کنم دوباره قطع و وصل می‌شه."),
        QStringLiteral("دیشب بازی خیلی خوب بود، مخصوصاً راند آخر که برگردوندیم."),
        QStringLiteral("کسی لینک سرور جدید رو داره؟"),
    };
    std::vector<Message> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        QString body;
        for (int s = 0; s <= i % 4; ++s) body += sentences[(i + s) % 5] + QLatin1Char(' ');
        out.push_back({QStringLiteral("msg_%1").arg(i), QStringLiteral("بازیکن شماره %1").arg(i % 9), body.trimmed()});
    }
    return out;
}

// Scrolling up through the chat a wheel step a frame, from its newest row; each frame paints
// the whole list into a 1.5x image, as a scroll repaints the whole view.
void ScrollFrame(benchmark::State& state) {
    const int count = int(state.range(0));
    test::ThemedHost host;
    MessageRows rows;
    rows.host = &host;
    rows.set(messages(count));
    auto* list = new PaintedList(rows, &host);
    rows.host = list;
    list->setAnchor(PaintedList::Anchor::bottom);
    list->setGeometry(QRect(QPoint(), listSize));
    QImage target(listSize * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    // Fonts and glyph caches warm, as in a running client.
    for (int i = 0; i < 3; ++i) list->render(&target);
    int frames = 0;
    rows.paints = 0;
    for (auto _ : state) {
        if (list->scrollTop() == 0) list->scrollTo(list->scrollMax());
        list->scrollTo(list->scrollTop() - 48);
        target.fill(Qt::transparent);
        list->render(&target);
        benchmark::DoNotOptimize(target.constBits());
        ++frames;
    }
    state.counters["rows_painted"] = benchmark::Counter(double(rows.paints) / std::max(1, frames));
    state.SetLabel("goal: < 4 ms, the same for 50 and 5000 rows");
}
BENCHMARK(ScrollFrame)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

// A row in view changes (its text edited): the new 5,000-row vector is diffed by key and the
// shown window repaints what the list marked dirty.
void UpdateOneRow(benchmark::State& state) {
    test::ThemedHost host;
    host.resize(listSize);
    MessageRows rows;
    auto all = messages(5000);
    rows.set(all);
    auto* list = new PaintedList(rows, &host);
    rows.host = list;
    list->setAnchor(PaintedList::Anchor::bottom);
    list->setGeometry(QRect(QPoint(), listSize));
    host.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const std::size_t edited = all.size() - 3;  // in view, near the bottom
    const QString original = all[edited].body;
    int updates = 0;
    rows.paints = 0;
    for (auto _ : state) {
        // Same length, so the row keeps its height: the edit marks one character.
        all[edited].body = original;
        all[edited].body[0] = updates % 2 == 0 ? QChar(0x0633) : QChar(0x0634);
        rows.set(all);
        QCoreApplication::processEvents();
        ++updates;
    }
    state.counters["rows_painted"] = benchmark::Counter(double(rows.paints) / std::max(1, updates));
    state.SetLabel("goal: that row alone repainted");
}
BENCHMARK(UpdateOneRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The window's own repaints in the update benchmark run at 1.5x too.
    setenv("QT_SCALE_FACTOR", "1.5", 0);
    QApplication app(argc, argv);
    registerAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
