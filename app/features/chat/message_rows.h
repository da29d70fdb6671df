#pragma once

#include "features/chat/chat_styles.h"
#include "features/chat/message_rules.h"
#include "ui/painted_list.h"
#include "ui/prepared_text.h"

#include <QHash>
#include <QImage>

#include <functional>
#include <map>
#include <optional>

#include <memory>
#include <vector>

namespace vell {

// One row of the chat list: a message with its flags, or the spinner above the oldest message
// while an older page loads.
// A message row points at the controller's own record instead of copying it: the rows are
// rebuilt from the controller's messages on each of its notifications, which follow every change
// of them, so the record lives as long as its row. `shown` sums up what the row shows of it, so a
// rebuild tells changed rows from kept ones without the old record.
struct ChatRow {
    enum class Kind { message, olderSpinner, upload };
    Kind kind = Kind::message;
    const ChatMessage* message = nullptr;
    std::size_t shown = 0;
    MessageFlags flags;
    // The upload row: a voice message or a picture, and how far (0 to 1; 0 runs the waiting bar
    // at `phase`).
    bool voiceUpload = false;
    double uploadProgress = 0;
    double phase = 0;
    bool operator==(const ChatRow& other) const {
        return kind == other.kind && shown == other.shown && flags == other.flags &&
               voiceUpload == other.voiceUpload && uploadProgress == other.uploadProgress && phase == other.phase;
    }
};
// What a row shows of a message, summed up: equal for two records that look the same.
std::size_t shownHash(const ChatMessage& message);

// What the list's upload row shows.
struct PendingUpload {
    QString kind;  // "VOICE" or "IMAGE"
    double progress = 0;
    double phase = 0;
};
// "در حال ارسال پیام صوتی…" or "در حال ارسال عکس…", and the percentage in Persian digits.
QString uploadText(const QString& kind);
QString uploadPercent(double progress);

// The hover buttons of a message row.
namespace message_area {
inline constexpr int reply = 1;
inline constexpr int more = 2;
inline constexpr int image = 3;      // opens the viewer
inline constexpr int play = 4;       // a voice message's play or pause button
inline constexpr int browser = 5;    // "باز کردن در مرورگر" of a voice message that failed
inline constexpr int waveBase = 1000;  // the wave: waveBase + the point's fraction in thousandths
inline constexpr int waveSteps = 1000;
}  // namespace message_area

inline const QString olderSpinnerKey = QStringLiteral("\x01older");
inline const QString uploadKey = QStringLiteral("\x01upload");

class ChatMedia;

// The message list's rows, oldest at the top. A body's text is shaped once per width and kept
// until the message changes, so scrolling never shapes text again.
class MessageRows : public KeyedRows<ChatRow> {
public:
    explicit MessageRows(const ChatStyle& style = st::chat) : _st(style) {}

    // The widget whose palette the rows paint in (the list).
    void setPaletteSource(const QWidget* source) { _paletteSource = source; }
    // The pictures and voice players the rows show; without it media rows show their loading look.
    void setMedia(ChatMedia* media) { _media = media; }
    // Turns a message's media path into its address.
    void setResolver(std::function<QString(const std::optional<QString>&)> resolve) { _resolve = std::move(resolve); }
    QString mediaAddress(const ChatMessage& message) const;

    // The rows for `messages` (oldest first), with the spinner row on top while `loadingMore`
    // and the upload row below the newest message while one runs. The rows point into
    // `messages`: set them before the vector changes again.
    static std::vector<ChatRow> build(const std::vector<ChatMessage>& messages, const ChatViewer& viewer,
                                      bool loadingMore, const std::optional<PendingUpload>& upload = std::nullopt);
    // Measures and paints the rows of these messages again (a picture arrived, a player moved).
    void refresh(const QString& key);
    void refreshMedia(const QString& address);
    void refreshAvatar(const QString& address);
    // The sender's avatar address, empty without one.
    QString avatarAddress(const ChatMessage& message) const;

    // Where the row's image or voice bubble sits, left to right; empty without one.
    QRectF mediaRect(int row, int width) const;
    // The size the image or voice bubble takes in a content column of `content`.
    QSizeF mediaSize(const ChatMessage& message, double content) const;
    // The voice bubble's wave inside its box, left to right.
    QRectF waveRect(const QRectF& bubble) const;

    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    bool rowInteractive(int row) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;
    QString areaToolTip(int row, int area) const override;

    // Where a hover button sits in a row of `width`, left to right (mirror for right to left).
    QRectF areaRect(int row, int area, int width) const;
    // How many rows' texts were shaped so far (a scroll back over laid-out rows shapes none).
    int shapedCount() const { return _shaped; }
    // Forgets every kept text and picture (the list shows nothing of them any more).
    void clearCaches();
    // Forgets the kept texts of messages no longer listed.
    void dropStale();
    // How far the row's hover buttons have faded in (0 to 1).
    double stripOpacity(const QString& key) const;

    // Text selection inside one body. The body's box, left to right (empty without a body), the
    // character under a point of it (from the placed box's top-left on screen: the body's lines
    // are not mirrored), and the selected characters [from, to) of a message.
    QRectF bodyRect(int row, int width) const;
    int bodyCursorAt(int row, int width, QPointF inBody) const;
    void setSelection(const QString& key, int from, int to);
    void clearSelection() { setSelection({}, 0, 0); }
    QString selectionKey() const { return _selection.key; }
    QString selectedText() const;

protected:
    QString keyOf(const ChatRow& row) const override;

private:
    // A row's texts, shaped once for a width and direction and kept as glyphs: the name, the
    // time, the quote's sender and preview, the body (groups of `text`, in that order).
    struct RowText {
        int width = -1;
        bool rtl = false;
        std::size_t source = 0;  // shownHash with the flags that change the texts
        float bodyHeight = 0;
        float quoteHeight = 0;
        float nameWidth = 0;
        float timeWidth = 0;
        PreparedText text;
    };
    enum TextGroup : std::uint8_t { nameGroup, timeGroup, quoteNameGroup, quotePreviewGroup, bodyGroup, groupCount };
    enum TextColour : std::uint8_t { textColour, mutedColour, accentColour };
    // The content column's layout of the row: each piece's height, top to bottom.
    struct Metrics {
        double top = 0;        // where the content starts (below the gap and padding)
        double header = 0;     // the name line, 0 when continuing
        double quote = 0;      // the reply quote with its gap, 0 without
        double media = 0;      // the media stand-in with its gap, 0 without
        double body = 0;       // the body, the tombstone or the removed-media line
        double total = 0;
    };
    double _contentWidth(int width) const;
    Metrics _metrics(const ChatRow& row, int width) const;
    const RowText& _text(const ChatRow& row, int width) const;
    PreparedText _prepareBody(const ChatMessage& message, double width, float& height) const;
    // Lays the body out in `layout` as the row shows it; gives its height.
    double _layoutBody(const ChatMessage& message, double width, QTextLayout& layout) const;
    const QImage& _letterTile(const QString& letter, const QRectF& placed, const LumvanePalette& palette,
                              double dpr) const;
    double _tombstoneWidth() const;
    double _fadeStrip(const QString& key, bool shown) const;
    double _voiceTimeWidth() const;
    void _paintImage(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const;
    void _paintVoice(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const;
    void _paintUpload(QPainter& p, const ChatRow& row, const RowPaint& paint) const;

    ChatStyle _st;
    const QWidget* _paletteSource = nullptr;
    ChatMedia* _media = nullptr;
    std::function<QString(const std::optional<QString>&)> _resolve;
    mutable QHash<QString, RowText> _texts;
    mutable QHash<QString, QImage> _tiles;  // the avatar letter tiles, by letter, size and colours
    mutable double _tombstoneTextWidth = -1;
    mutable double _voiceClockWidth = -1;
    mutable Qt::LayoutDirection _direction = Qt::LayoutDirectionAuto;
    mutable int _shaped = 0;
    // The hover strips fading in or out, or shown, by row (rows the pointer has been over).
    mutable std::map<QString, std::unique_ptr<Animation>> _fades;
    struct Selection {
        QString key;
        int from = 0;
        int to = 0;
    };
    Selection _selection;
};

}  // namespace vell
