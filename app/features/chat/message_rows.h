#pragma once

#include "features/chat/chat_styles.h"
#include "features/chat/message_rules.h"
#include "ui/painted_list.h"

#include <QHash>
#include <QTextLayout>

#include <functional>
#include <optional>

#include <memory>
#include <vector>

namespace vell {

// One row of the chat list: a message with its flags, or the spinner above the oldest message
// while an older page loads.
struct ChatRow {
    enum class Kind { message, olderSpinner, upload };
    Kind kind = Kind::message;
    ChatMessage message;
    MessageFlags flags;
    // The upload row: what is being sent and how far (0 to 1; 0 runs the waiting bar at `phase`).
    QString uploadKind;
    double uploadProgress = 0;
    double phase = 0;
    bool operator==(const ChatRow&) const = default;
};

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
    // and the upload row below the newest message while one runs.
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
    // How many body layouts were shaped so far (a scroll back over laid-out rows shapes none).
    int shapedCount() const { return _shaped; }

protected:
    QString keyOf(const ChatRow& row) const override;

private:
    struct Body {
        int width = -1;
        QString text;
        bool edited = false;
        std::shared_ptr<QTextLayout> layout;
        double height = 0;
    };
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
    const Body& _body(const ChatRow& row, double width) const;
    double _quoteHeight(const ChatMessage& message, double width) const;
    void _paintImage(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const;
    void _paintVoice(QPainter& p, const ChatMessage& message, const QRectF& box, const RowPaint& paint) const;
    void _paintUpload(QPainter& p, const ChatRow& row, const RowPaint& paint) const;

    ChatStyle _st;
    const QWidget* _paletteSource = nullptr;
    ChatMedia* _media = nullptr;
    std::function<QString(const std::optional<QString>&)> _resolve;
    mutable QHash<QString, Body> _bodies;
    mutable int _shaped = 0;
};

}  // namespace vell
