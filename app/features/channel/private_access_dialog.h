#pragma once

#include "ui/dialog_frame.h"
#include "ui/painted_list.h"
#include "ui/text_style.h"

#include "core/vell_models.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace vell {

class ProgressRing;
class RoomAccessDialog;
class TextBlock;
class VellApp;

struct RoomAccessStyle {
    double width = 400;          // the body's
    double lockSize = 20;
    double titleGap = 8;
    double loadingHeight = 80;
    double ringSize = 32;
    double ringStroke = 3;
    double introGap = 12;
    double rowPadding = 4;       // above and below a row
    double avatarSize = 32;
    double avatarGap = 10;
    double removeGap = 10;       // name to the remove button
    double removePadding = 10;
    double removeRadius = 12;
    double removeOverAlpha = 0.1;   // of `danger`, under the pointer
    double inactiveOpacity = 0.45;
    int avatarDecodeWidth = 64;
    QColor amber{0xFFFBBF24};
    NamedTextStyle intro{12, 500, 1.8, &LumvanePalette::textMuted};
    NamedTextStyle empty{13, 500, 1.55, &LumvanePalette::textMuted};
    NamedTextStyle error{13, 500, 1.6, &LumvanePalette::danger};
    NamedTextStyle name{13.5, 700, 1.4, &LumvanePalette::text};
    NamedTextStyle remove{12.5, 700, 1.4, &LumvanePalette::danger};
};

namespace st {
inline const RoomAccessStyle roomAccess{};
}  // namespace st

// The users brought into the room, each with the "بیرون آوردن" button (area 1).
class AccessRows : public KeyedRows<VellUser> {
public:
    static constexpr int removeArea = 1;
    explicit AccessRows(RoomAccessDialog& dialog, const RoomAccessStyle& style = st::roomAccess);

    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;
    // The remove button, left to right, in a row of `width`.
    QRectF removeRect(double width) const;

protected:
    QString keyOf(const VellUser& user) const override { return user.id; }

private:
    RoomAccessDialog& _dialog;
    const RoomAccessStyle& _st;
};

// Who may enter a private room beyond its channel's owner and admins, with a way to take a
// user's access away. It grants nothing.
class RoomAccessDialog : public DialogFrame {
    Q_OBJECT
public:
    static const QString introText;
    static const QString emptyText;  // "هنوز کسی را داخل این روم نبرده‌ای."
    enum class Body { loading, error, list, empty };

    RoomAccessDialog(VellApp& app, ChannelRoom room, QWidget* parent = nullptr);
    ~RoomAccessDialog() override;

    Body body() const { return _body; }
    QString errorText() const;
    bool isBusy() const { return _busy; }
    const std::vector<VellUser>& users() const { return _rows.rows(); }
    PaintedList* list() const { return _list; }
    DialogButton* closeAction() const { return _closeAction; }
    // The remove button of a user's row in the list's coordinates (empty when not listed).
    QRect removeButtonRect(const QString& userId) const;
    const QImage* avatarOf(const QString& userId) const;

    QCoro::Task<void> revoke(VellUser user);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class AccessRows;
    QCoro::Task<void> _load();
    void _sync();
    void _requestAvatar(const VellUser& user) const;

    VellApp& _app;
    ChannelRoom _room;
    AccessRows _rows;
    bool _started = false;
    bool _loaded = false;
    std::optional<QString> _error;
    bool _busy = false;
    Body _body = Body::loading;
    QWidget* _loadingBand = nullptr;
    TextBlock* _intro = nullptr;
    TextBlock* _errorText = nullptr;
    TextBlock* _emptyText = nullptr;
    ProgressRing* _ring = nullptr;
    PaintedList* _list = nullptr;
    DialogButton* _closeAction = nullptr;
    mutable std::map<QString, std::pair<QUrl, QImage>> _avatars;
};

// Opens the access list of a private room over `context`'s window; completes when it closes.
QCoro::Task<void> showRoomAccess(QWidget* context, VellApp& app, ChannelRoom room);

}  // namespace vell
