/*
 * Draws the list of call participants into an image and hands it to an overlay surface. A change
 * in the call leads to refresh(), which schedules _render() at a limited rate; that picks the
 * rows, starts missing avatar downloads, draws and presents. Downloads run as coroutines that fill
 * the avatar cache and call refresh() again, so a picture appears in a later render than the one
 * that asked for it. Once _disposed is set, renders and fetches stop without touching the surface
 * or the cache.
 */
#include "core/game_overlay.h"

#include "core/image_picker.h"

#include "base/observable.h"
#include "core/voice_controller.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vell {

Observable& VoiceOverlaySource::notifier() { return _voice; }
bool VoiceOverlaySource::inCall() const { return _voice.status() != VoiceStatus::idle; }
std::vector<VellUser> VoiceOverlaySource::stageParticipants() const { return _voice.stageParticipants(); }
QSet<QString> VoiceOverlaySource::speakingIds() const { return _voice.speakingIds(); }

namespace {

// One line, right to left, "…" when it does not fit.
void overlayText(QPainter& painter, const QString& text, const QColor& color, Qt::Alignment alignment, bool bold,
                 double size, const QRectF& box) {
    QFont font;
    font.setFamilies({QStringLiteral("Vazirmatn"), QStringLiteral("VazirmatnLatin")});
    // setPixelSize() needs a value above zero, hence the floor of 1. At scale 0.7 a 14 unit name
    // gives 9.8 and is set at 10 pixels.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(bold ? QFont::ExtraBold : QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    // Right stays right in a right-to-left paragraph only when it is absolute.
    QTextOption option(alignment | Qt::AlignAbsolute | Qt::AlignVCenter);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(box, shown, option);
}

// Decodes an avatar off the UI thread, refusing pictures too large to decode safely.
QImage decodeAvatar(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is asked for before any pixels are decoded. 4096 x 4096 is exactly the limit and
    // passes, while one more column is refused; the 64-bit product keeps huge dimensions from
    // overflowing.
    if (!size.isValid() || qint64(size.width()) * size.height() > 16 * 1024 * 1024) return {};
    // The circle is at most 36 * 1.8 = 64.8 pixels across, so 128 is enough at the largest scale.
    // The aspect ratio is not kept.
    reader.setScaledSize(QSize(128, 128));
    return readImageWithin(reader, 64);  // megabytes, for this reader only
}

}  // namespace

QImage drawOverlay(const std::vector<OverlayEntry>& rows, const AvatarCache& avatars, const LumvanePalette& palette,
                   double s, const GameOverlay::Resolver& resolve) {
    const int n = int(rows.size());
    if (n == 0) return {};
    const int width = int(std::ceil(230 * s));
    // Three rows at scale 1 need 3 * 46 + 2 * 6 + 4 = 154 pixels, the last 4 being a margin of 2
    // above and 2 below.
    const int height = int(std::ceil(n * 46 * s + (n - 1) * 6 * s + 4 * s));
    // Drawn straight in the byte order handed to the window, over zeroed memory: no
    // conversion or fill pass (both go through Qt's thread pool at these sizes).
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    auto* pixels = static_cast<uchar*>(std::calloc(size_t(bytesPerLine) * size_t(height), 1));
    if (!pixels) return {};
    // The image takes over the buffer: std::free runs on it when the last QImage sharing it goes,
    // so it must not be freed here.
    QImage image(pixels, width, height, bytesPerLine, QImage::Format_RGBA8888_Premultiplied, std::free, pixels);
    // Every anti-aliased fill costs about the same however small it is, so the row shapes and
    // the fallback disc are drawn once as stamps and copied into place.
    const double r = 18 * s;
    const int rowHeight = int(std::ceil(46 * s));
    auto stamp = [](int w, int h, const std::function<void(QPainter&)>& paint) {
        QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
        return out;
    };
    auto rowStamp = [&](bool speaking) {
        return stamp(width, rowHeight, [&](QPainter& p) {
            // The shape keeps the exact height while the stamp is rounded up: at scale 0.75 it is
            // 34.5 high in a 35 pixel stamp.
            const QRectF shape(0, 0, width, 46 * s);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(palette.background2, speaking ? 0.92 : 0.66));
            p.drawRoundedRect(shape, 23 * s, 23 * s);
            p.setPen(QPen(speaking ? withAlpha(palette.accent, 0.75) : palette.border, (speaking ? 1.6 : 1.0) * s));
            p.setBrush(Qt::NoBrush);
            // Moving the path in by half a unit keeps a silent row's border, one unit wide, within
            // the shape. The radius shrinks by the same half.
            p.drawRoundedRect(shape.adjusted(0.5 * s, 0.5 * s, -0.5 * s, -0.5 * s), 22.5 * s, 22.5 * s);
        });
    };
    // Filled on first use, so a list in which nobody speaks never pays for the speaking row, nor
    // one with all pictures loaded for the disc.
    std::optional<QImage> speakingRow, silentRow, disc;
    // The two extra pixels leave room for the anti-aliased edge.
    const int discSide = int(std::ceil(2 * r)) + 2;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < n; ++i) {
        const OverlayEntry& row = rows[size_t(i)];
        // At scale 1 the rows start at 2, 54 and 106.
        const double y = 2 * s + i * (46 * s + 6 * s);
        auto& shape = row.speaking ? speakingRow : silentRow;
        if (!shape) shape = rowStamp(row.speaking);
        // Rounding puts the stamp on whole pixels, so it is copied and not resampled.
        painter.drawImage(QPointF(0, std::round(y)), *shape);

        const QPointF centre(width - 5 * s - r, y + 23 * s);
        const QRectF square(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        const auto address = resolve ? resolve(row.avatarUrl) : row.avatarUrl;
        // An address not fetched yet and one whose fetch failed both come out as none here, and
        // both get the fallback disc.
        const auto cached = address ? avatars.value(*address) : std::nullopt;
        if (cached && !cached->isNull()) {
            // The picture fills the circle; a brush clips it without a clip path.
            QBrush picture(*cached);
            // A texture brush starts at the painter's origin, not at the shape, so it has to be
            // moved to the avatar's square and scaled to it.
            QTransform place;
            place.translate(square.left(), square.top());
            place.scale(square.width() / cached->width(), square.height() / cached->height());
            picture.setTransform(place);
            painter.setPen(Qt::NoPen);
            painter.setBrush(picture);
            painter.drawEllipse(centre, r, r);
        } else {
            if (!disc) {
                disc = stamp(discSide, discSide, [&](QPainter& p) {
                    const QPointF c(discSide / 2.0, discSide / 2.0);
                    QLinearGradient gradient(c + QPointF(r, -r), c + QPointF(-r, r));
                    gradient.setColorAt(0, palette.accent);
                    gradient.setColorAt(1, palette.accent2);
                    p.setPen(Qt::NoPen);
                    p.setBrush(gradient);
                    p.drawEllipse(c, r, r);
                });
            }
            painter.drawImage(QPointF(std::round(centre.x() - discSide / 2.0), std::round(centre.y() - discSide / 2.0)),
                              *disc);
            // Takes a whole code point, so a name that begins with an emoji is not cut through a
            // surrogate pair. An empty name gives 0 and shows the question mark.
            const uint first = row.name.isEmpty() ? 0 : row.name.toUcs4().value(0);
            const QString initial = first ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&first), 1)
                                          : QStringLiteral("؟");
            overlayText(painter, initial, palette.onAccent, Qt::AlignHCenter, true, 16 * s, square);
        }
        if (row.speaking) {
            painter.setPen(QPen(palette.accent, 3 * s));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, r + 1.5 * s, r + 1.5 * s);
        }
        // At scale 1 the box runs from 8 to 176, and the avatar's square starts at 189, which
        // leaves room for the speaking ring.
        overlayText(painter, row.name, withAlpha(palette.text, row.speaking ? 1.0 : 0.78), Qt::AlignRight,
                    row.speaking, 14 * s, QRectF(8 * s, y, width - 62 * s, 46 * s));
    }
    return image;
}

QPoint overlayPosition(const MonitorInfo& area, OverlayCorner corner, QSize size) {
    const bool right = corner == OverlayCorner::topRight || corner == OverlayCorner::bottomRight;
    const bool bottom = corner == OverlayCorner::bottomRight || corner == OverlayCorner::bottomLeft;
    // A 230 x 154 image in the bottom right corner of an area from 0, 0 to 1920, 1080 lands at
    // 1674, 910.
    return {right ? area.right - size.width() - 16 : area.left + 16,
            bottom ? area.bottom - size.height() - 16 : area.top + 16};
}

MonitorInfo pickMonitor(const std::vector<MonitorInfo>& monitors, int index) {
    if (monitors.empty()) return {0, 0, 1920, 1080, true};
    return monitors[size_t(std::clamp(index, 0, int(monitors.size()) - 1))];
}

GameOverlay::GameOverlay(OverlayVoice& voice, ConfigSource config, OverlaySurface& surface, Resolver resolveMedia,
                         Clock& clock, QObject* parent)
    : QObject(parent), palette([] { return paletteFor(ThemeId::official); }), _voice(voice),
      _config(std::move(config)), _surface(surface), _resolve(std::move(resolveMedia)), _clock(clock),
      _http(new QNetworkAccessManager(this)) {}

// The voice controller may already be gone here; Qt drops the connection by itself.
GameOverlay::~GameOverlay() {
    // After dispose() the surface has already been destroyed, and the flag keeps that from
    // happening twice.
    if (!_disposed) {
        _disposed = true;
        _surface.destroy();
    }
}

void GameOverlay::attach() {
    // The unique connection makes a repeated call harmless. Nothing is drawn here; the first
    // change or refresh() does that.
    connect(&_voice.notifier(), &Observable::changed, this, &GameOverlay::refresh, Qt::UniqueConnection);
}

void GameOverlay::refresh() {
    // A pending render reads the state when it runs, so further changes until then need no timer
    // of their own.
    if (_disposed || _renderTimer.isActive()) return;
    const qint64 now = _clock.monotonicMs();
    // With the last render 30 ms ago the wait is 70 ms; after 250 ms, or before the first render,
    // it is 0.
    const qint64 wait = _lastRenderMs ? std::max<qint64>(0, throttle.count() - (now - *_lastRenderMs)) : 0;
    _renderTimer = _clock.singleShot(Millis(wait), this, [this] { _render(); });
}

void GameOverlay::preview(Millis duration) {
    if (_disposed) return;
    _previewRows = std::vector<OverlayEntry>{
        {QStringLiteral("p1"), QStringLiteral("تو"), std::nullopt, true},
        {QStringLiteral("p2"), QStringLiteral("دوست من"), std::nullopt, false},
        {QStringLiteral("p3"), QStringLiteral("هم‌تیمی"), std::nullopt, false},
    };
    _previewTimer = _clock.singleShot(duration, this, [this] {
        _previewRows.reset();
        refresh();
    });
    refresh();
}

std::vector<OverlayEntry> GameOverlay::entriesFor(const OverlayConfig& config) const {
    // Comes before the checks below, so a preview shows even with the overlay disabled or outside
    // a call.
    if (_previewRows) return *_previewRows;
    std::vector<OverlayEntry> rows;
    if (!config.enabled || !_voice.inCall()) return rows;
    const QSet<QString> speaking = _voice.speakingIds();
    for (const VellUser& user : _voice.stageParticipants()) {
        OverlayEntry row{user.id, user.name(), user.avatarUrl, speaking.contains(user.id)};
        // Filtering comes before counting, so a lone speaker in twelfth place still gets a row.
        if (config.onlySpeaking && !row.speaking) continue;
        rows.push_back(std::move(row));
        if (int(rows.size()) == maxRows) break;
    }
    return rows;
}

void GameOverlay::_render() {
    if (_disposed) return;
    // Set before any work, so a render that hides the window or fails also counts for the
    // throttle.
    _lastRenderMs = _clock.monotonicMs();
    try {
        const OverlayConfig config = _config ? _config() : OverlayConfig{};
        const auto rows = entriesFor(config);
        if (rows.empty()) {
            if (_visible) _surface.hide();
            _visible = false;
            return;
        }
        for (const auto& row : rows) _ensureAvatar(row.avatarUrl);
        const double s = std::clamp(config.scale, 0.7, 1.8);
        const QImage drawn = drawOverlay(rows, _avatars, palette ? palette() : paletteFor(ThemeId::official), s, _resolve);
        const QImage rgba = drawn.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // A failed allocation in drawOverlay() ends up here as a null image, and the window keeps
        // its last picture.
        if (rgba.isNull() || _disposed) return;
        const MonitorInfo area = pickMonitor(_surface.monitors(), config.monitor);
        _surface.present(rgba, overlayPosition(area, config.corner, rgba.size()));
        _visible = true;
    } catch (...) {
        // Drawing and presenting failures leave the window as it was.
    }
}

void GameOverlay::_ensureAvatar(const std::optional<QString>& address) {
    const auto url = _resolve ? _resolve(address) : address;
    // A stored none counts as present, so a failed address is not requested again at every render.
    if (!url || url->isEmpty() || _avatars.contains(*url) || _fetching.contains(*url)) return;
    const QUrl parsed(*url);
    if (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) {
        _avatars.insert(*url, std::nullopt);
        return;
    }
    _fetching.insert(*url);
    spawn(_fetchAvatar(*url), "overlay avatar");
}

// The address is taken by value because a reference could dangle once the coroutine is suspended.
QCoro::Task<void> GameOverlay::_fetchAvatar(QString url) {
    const auto alive = _life.watch();
    QNetworkRequest request{QUrl(url)};
    // The reply belongs to the manager and can be deleted during the wait; the QPointer then turns
    // null.
    QPointer<QNetworkReply> reply = _http->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    TimerHandle deadline = _clock.singleShot(avatarTimeout, reply, [reply] {
        if (reply && reply->isRunning()) reply->abort();
    });
    connect(reply, &QIODevice::readyRead, reply, [reply, body, tooLarge] {
        body->append(reply->readAll());
        // Counts the bytes that really arrive, so the limit holds whatever length the server
        // announced.
        if (body->size() > avatarByteLimit) {
            *tooLarge = true;
            body->clear();
            if (reply->isRunning()) reply->abort();
        }
    });
    Completion<void> done;
    connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.setValue(); });
    connect(reply, &QObject::destroyed, this, [done]() mutable { done.setValue(); });
    // A reply that has already finished will not signal again, so waiting for it would never end.
    if (!reply->isFinished()) co_await done;
    std::optional<QImage> image;
    if (reply) {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!*tooLarge && reply->error() == QNetworkReply::NoError && status == 200) {
            // Picks up bytes that no readyRead has delivered yet.
            body->append(reply->readAll());
            const QByteArray bytes = *body;
            QFuture<QImage> decoding = QtConcurrent::run([bytes] { return decodeAvatar(bytes); });
            const QImage decoded = co_await decoding;
            if (!decoded.isNull()) image = decoded;
        }
    }
    // Covers both waits above, for the network and for the decoding; members may be used only past
    // this point.
    if (!alive || _disposed) co_return;
    _fetching.remove(url);
    // On failure this stores none. It must come before refresh(), whose render would otherwise
    // find the address neither cached nor in flight and fetch it again.
    _avatars.insert(url, image);
    refresh();
}

void GameOverlay::dispose() {
    if (_disposed) return;
    _disposed = true;
    // Needs the voice source to exist still, unlike the destructor.
    disconnect(&_voice.notifier(), nullptr, this, nullptr);
    _renderTimer.cancel();
    _previewTimer.cancel();
    // Aborting makes a reply finish, which can resume its fetch; with _disposed already set, that
    // fetch leaves without writing to the cache.
    for (QNetworkReply* reply : _http->findChildren<QNetworkReply*>()) reply->abort();
    _surface.destroy();
    _visible = false;
    _avatars.clear();
    _fetching.clear();
}

}  // namespace vell
