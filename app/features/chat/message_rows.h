#pragma once

#include "features/chat/chat_styles.h"
#include "features/chat/message_rules.h"
#include "ui/painted_list.h"

#include <QHash>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace vell {

// One row of the chat list: a message with its flags, or the spinner above the oldest message
// while an older page loads.
struct ChatRow {
    enum class Kind { message, olderSpinner };
    Kind kind = Kind::message;
    ChatMessage message;
    MessageFlags flags;
    bool operator==(const ChatRow&) const = default;
};

// The hover buttons of a message row.
namespace message_area {
inline constexpr int reply = 1;
inline constexpr int more = 2;
}  // namespace message_area

inline const QString olderSpinnerKey = QStringLiteral("\x01older");

// The message list's rows, oldest at the top. A body's text is shaped once per width and kept
// until the message changes, so scrolling never shapes text again.
class MessageRows : public KeyedRows<ChatRow> {
public:
    explicit MessageRows(const ChatStyle& style = st::chat) : _st(style) {}

    // The widget whose palette the rows paint in (the list).
    void setPaletteSource(const QObject* source) { _paletteSource = source; }

    // The rows for `messages` (oldest first), with the spinner row on top while `loadingMore`.
    static std::vector<ChatRow> build(const std::vector<ChatMessage>& messages, const ChatViewer& viewer,
                                      bool loadingMore);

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

    ChatStyle _st;
    const QObject* _paletteSource = nullptr;
    mutable QHash<QString, Body> _bodies;
    mutable int _shaped = 0;
};

}  // namespace vell
