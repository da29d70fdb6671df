#pragma once

#include "ui/animation.h"
#include "ui/dialog_frame.h"
#include "ui/painted_list.h"
#include "ui/text_style.h"

#include "core/vell_models.h"
#include "base/clock.h"

#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <map>
#include <optional>

class QStackedLayout;

namespace vell {

class AppField;
class DiscoverDialog;
class Spinner;
class TextBlock;
class VellApp;

struct DiscoverStyle {
    QSize maxSize{560, 680};
    double bodyHeight = 520;     // the search field and the list, when the window has room
    double searchGap = 14;       // search field to the list
    double cardGap = 8;          // between two cards
    double cardRadius = 16;
    double cardPadding = 12;
    double cardFillAlpha = 0.05;  // of `text`
    double cardOverAlpha = 0.08;
    double pictureSize = 48;
    double pictureRadius = 12;
    int pictureDecodeWidth = 120;
    std::size_t cachedCards = 16;  // card pictures kept: a window of them and some scrolling room
    double initialSize = 18;
    double initialWeight = 800;
    double buttonOverAlpha = 0.1;  // of `onAccent`, over the join button under the pointer
    double textGap = 12;         // picture to texts, texts to the button
    double buttonHeight = 34;
    double buttonPadding = 16;
    double buttonRadius = 12;
    double dotDiameter = 6;
    double dotPitch = 10;
    double dotRise = 4;
    double inactiveOpacity = 0.5;
    Millis dotsCycle{900};
    Millis debounce{350};
    NamedTextStyle name{14, 800, 1.5, &LumvanePalette::text};
    NamedTextStyle description{12.5, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle count{12, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle button{13, 800, 1.2, &LumvanePalette::onAccent};
    NamedTextStyle member{12.5, 700, 1.2, &LumvanePalette::success};
    NamedTextStyle error{13.5, 600, 1.7, &LumvanePalette::danger};
    NamedTextStyle empty{13.5, 500, 1.7, &LumvanePalette::textMuted};
};

namespace st {
inline const DiscoverStyle discover{};
}  // namespace st

// The member count as the tile shows it: Persian digits, no grouping, then " عضو".
QString discoverMemberLine(int count);

// Public channels as the discovery list paints them: a card per channel with its picture (or the
// initial tile), name, description, member count and the join button (area 1) or "عضو هستی".
class DiscoverRows : public KeyedRows<DiscoverChannel> {
public:
    static constexpr int joinArea = 1;
    explicit DiscoverRows(DiscoverDialog& dialog, const DiscoverStyle& style = st::discover);

    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;

    // The join button's rectangle, left to right, in a row of `width` (empty when joined).
    QRectF joinRect(const DiscoverChannel& channel, double width, double height) const;

    // Cards are painted once into a picture and then only copied while the list scrolls; this
    // drops a channel's picture (its image arrived).
    void forgetCard(const QString& channelId) const { _cards.erase(channelId); }
    std::size_t cachedCards() const { return _cards.size(); }

protected:
    QString keyOf(const DiscoverChannel& row) const override { return row.id; }
    bool sameRow(const DiscoverChannel& a, const DiscoverChannel& b) const override;

private:
    // What a card's picture depends on besides its channel.
    struct CardLook {
        QSize size;
        double dpr = 1;
        bool over = false;
        bool overButton = false;
        bool dimmed = false;  // another channel's join runs
        bool picture = false;
        std::array<QRgb, 6> colors{};
        bool operator==(const CardLook&) const = default;
    };
    struct CachedCard {
        DiscoverChannel channel;
        CardLook look;
        QPixmap pixmap;
        quint64 used = 0;
    };
    void _paintCard(QPainter& painter, const DiscoverChannel& channel, const RowPaint& paint) const;

    DiscoverDialog& _dialog;
    const DiscoverStyle& _st;
    mutable std::map<QString, CachedCard> _cards;  // by channel id, the few most recently painted
    mutable quint64 _paints = 0;
};

// Lists the service's public channels, searched by name or description, and joins one.
class DiscoverDialog : public DialogFrame {
    Q_OBJECT
public:
    using Joined = std::function<QCoro::Task<void>(VoiceChannel channel)>;
    static const QString titleText;      // "کانال‌های عمومی"
    static const QString noMatchText;    // "کانالی با این نام پیدا نشد."
    static const QString noneYetText;    // "هنوز کانال عمومی‌ای نیست."
    static const QString noSessionText;  // "نشست تمام شده؛ دوباره وارد شو"
    enum class Body { spinner, error, list, empty };

    // `clock` times the search's debounce (the system clock when none).
    DiscoverDialog(VellApp& app, Joined onJoined, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~DiscoverDialog() override;

    AppField* searchField() const { return _search; }
    PaintedList* list() const { return _list; }
    const DiscoverRows& rows() const { return _rows; }
    Body body() const { return _body; }
    QString bodyText() const;
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    std::optional<QString> joiningId() const { return _joiningId; }
    bool isDebouncing() const { return _debounce.isActive(); }
    // How many searches were sent to the service.
    quint64 searchesSent() const { return _searchSeq; }
    // The join button's rectangle of a channel in the list's coordinates (empty when not shown).
    QRect joinButtonRect(const QString& channelId) const;

    // What the rows paint.
    const QImage* imageOf(const QString& channelId) const;
    double dotsValue() const { return _dots.value(); }

    // The search as the field's change starts it (after the debounce), and the join of a row.
    QCoro::Task<void> search();
    QCoro::Task<void> join(DiscoverChannel channel);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onChanged();
    void _sync();
    void _requestImage(const DiscoverChannel& channel) const;
    friend class DiscoverRows;

    VellApp& _app;
    Joined _onJoined;
    DiscoverRows _rows;
    AppField* _search = nullptr;
    QStackedLayout* _stack = nullptr;
    Spinner* _spinner = nullptr;
    TextBlock* _message = nullptr;
    PaintedList* _list = nullptr;
    Clock& _clock;
    TimerHandle _debounce;
    Animation _dots;
    bool _started = false;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _joiningId;
    quint64 _searchSeq = 0;  // the newest search sent
    Body _body = Body::spinner;
    mutable std::map<QString, std::pair<QUrl, QImage>> _images;  // by channel id; a null image while loading or failed
};

// Opens the discovery dialog over `context`'s window; completes when it closes. `onJoined` gets
// the channel joined in it (after the dialog closed).
QCoro::Task<void> showDiscover(QWidget* context, VellApp& app, DiscoverDialog::Joined onJoined);

}  // namespace vell
