#pragma once

#include "ui/dialog_frame.h"
#include "ui/painted_list.h"
#include "core/image_picker.h"
#include "core/vell_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace vell {

class AbstractButton;
class AppField;
class AppTextArea;
class GhostButton;
class PrimaryButton;
class ProgressRing;
class Switch;
class SelectableText;
class TextBlock;
class VellApp;

// What the room editor gives back for a new or changed room.
struct RoomChoice {
    QString name;
    QString emoji;  // empty for none
    RoomKind kind = RoomKind::both;
    bool isPrivate = false;
};

// The dialogs channel settings opens, as functions so a test can answer them.
struct ChannelSettingsDialogs {
    // The new room's or the changed room's values, or none when cancelled.
    std::function<QCoro::Task<std::optional<RoomChoice>>(QWidget* context, std::optional<ChannelRoom> room)> roomEditor;
    // True only for the danger action.
    std::function<QCoro::Task<bool>(QWidget* context, QString action, QString message, QString title)> confirm;
    // Who may enter a private room.
    std::function<QCoro::Task<void>(QWidget* context, VellApp& app, ChannelRoom room)> roomAccess;
    // The picked and re-encoded picture, none when cancelled; throws ApiException when refused.
    std::function<QCoro::Task<std::optional<PickedImage>>()> pickImage;

    static ChannelSettingsDialogs standard();
};

// The rows of the settings' room list: the drag handle, the emoji or the kind's icon, the name
// with a lock for a private room, the kind's label, and the access, edit and delete buttons.
class SettingsRoomRows : public KeyedRows<ChannelRoom> {
public:
    enum Area { handle = 1, access = 2, edit = 3, remove = 4, lock = 5 };

    // The list that paints the rows (its palette colors them).
    void setView(QWidget* view) { _view = view; }
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;
    bool areaDrags(int row, int area) const override;
    QString areaToolTip(int row, int area) const override;

    // The rectangles of a row's parts, left to right in the row's own coordinates.
    struct Parts {
        QRectF box, handle, emoji, name, lock, kind, access, edit, remove;
    };
    static Parts partsFor(const ChannelRoom& room, double width);

protected:
    QString keyOf(const ChannelRoom& room) const override { return room.id; }

private:
    QPointer<QWidget> _view;
    bool _busy = false;
};

// The invite link of a code: the site's address, "/channels/join/" and the code.
QString inviteLinkFor(const QString& site, const QString& code);

// Where a channel's managers change it: its image, name and description, whether it is public,
// its invite code and link, its rooms and their order, the bans, and, for the owner, its
// deletion. Every change is sent at once, one at a time behind the busy flag, and reported
// through `onChanged` (`onDeleted` after the deletion), which is awaited also when the dialog
// closed meanwhile; nothing of a closed dialog is touched.
class ChannelSettingsDialog : public DialogFrame {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<void>()>;
    using Action = std::function<QCoro::Task<void>(QString token)>;

    static const QString titleText;  // "تنظیمات کانال"

    ChannelSettingsDialog(VellApp& app, ChannelDetail detail, Callback onChanged, Callback onDeleted,
                          ChannelSettingsDialogs dialogs = ChannelSettingsDialogs::standard(), QWidget* parent = nullptr);
    ~ChannelSettingsDialog() override;

    const VoiceChannel& channel() const { return _channel; }
    const std::vector<ChannelRoom>& rooms() const { return _rooms; }
    // None until the first load answered; empty after a failed one.
    const std::optional<std::vector<VellUser>>& bans() const { return _bans; }
    bool isBusy() const { return _busy; }
    bool isOwner() const;

    // One action at a time with a fresh token: false when refused (busy), without a token or on
    // a failure (shown as an error toast while the dialog is shown); `success` is shown as a
    // success toast after the action, when given.
    QCoro::Task<bool> run(Action action, std::optional<QString> success = std::nullopt);
    QCoro::Task<void> saveInfo();
    QCoro::Task<void> togglePublic(bool isPublic);
    QCoro::Task<void> changeImage();
    QCoro::Task<void> removeChannel();
    QCoro::Task<void> loadBans();
    QCoro::Task<void> addRoom();
    QCoro::Task<void> editRoom(ChannelRoom room);
    QCoro::Task<void> deleteRoom(ChannelRoom room);
    QCoro::Task<void> reorder(int from, int to);
    QCoro::Task<void> unban(VellUser user);
    void copyCode();
    void copyLink();

    // The parts, for tests.
    AbstractButton* imageButton() const { return _image; }
    QString imageInitial() const;
    AppField* nameField() const { return _name; }
    AppTextArea* descriptionField() const { return _desc; }
    PrimaryButton* saveButton() const { return _save; }
    Switch* publicSwitch() const { return _public; }
    TextBlock* publicSubtitle() const { return _publicSubtitle; }
    TextBlock* accessLine() const { return _accessLine; }
    QWidget* inviteBox() const { return _invite; }
    SelectableText* inviteCodeText() const { return _code; }
    GhostButton* copyCodeButton() const { return _copyCode; }
    GhostButton* copyLinkButton() const { return _copyLink; }
    GhostButton* addRoomButton() const { return _addRoom; }
    PaintedList* roomList() const { return _roomList; }
    TextBlock* emptyRoomsText() const { return _emptyRooms; }
    ProgressRing* bansSpinner() const { return _bansSpinner; }
    TextBlock* emptyBansText() const { return _emptyBans; }
    // The unban button of each listed user, in order.
    std::vector<GhostButton*> unbanButtons() const;
    QStringList bannedNames() const;
    DialogButton* deleteButton() const { return _delete; }
    ProgressRing* busyRing() const { return _busyRing; }

private:
    bool _shown() const { return isOpen(); }
    void _setBusy(bool busy);
    void _setChannel(const VoiceChannel& channel);
    void _setRooms(std::vector<ChannelRoom> rooms);
    void _setBans(std::optional<std::vector<VellUser>> bans);
    void _syncChannel();
    void _onRoomArea(const QString& key, int area);
    QWidget* _makeImageBlock();
    QWidget* _makeAccess();
    QWidget* _makeInvite();
    QWidget* _makeRooms();
    QWidget* _makeBans();

    VellApp& _app;
    Callback _onChanged;
    Callback _onDeleted;
    ChannelSettingsDialogs _dialogs;
    VoiceChannel _channel;
    std::vector<ChannelRoom> _rooms;
    std::optional<std::vector<VellUser>> _bans;
    bool _busy = false;

    AbstractButton* _image = nullptr;
    AppField* _name = nullptr;
    AppTextArea* _desc = nullptr;
    PrimaryButton* _save = nullptr;
    Switch* _public = nullptr;
    TextBlock* _publicSubtitle = nullptr;
    TextBlock* _accessLine = nullptr;
    QWidget* _invite = nullptr;
    SelectableText* _code = nullptr;
    GhostButton* _copyCode = nullptr;
    GhostButton* _copyLink = nullptr;
    GhostButton* _addRoom = nullptr;
    SettingsRoomRows _roomRows;
    PaintedList* _roomList = nullptr;
    TextBlock* _emptyRooms = nullptr;
    ProgressRing* _bansSpinner = nullptr;
    TextBlock* _emptyBans = nullptr;
    QWidget* _banList = nullptr;
    QVBoxLayout* _banLayout = nullptr;
    std::vector<std::pair<VellUser, GhostButton*>> _banRows;
    DialogButton* _delete = nullptr;
    ProgressRing* _busyRing = nullptr;
};

// Opens channel settings over `context`'s window; completes when the dialog closes.
QCoro::Task<void> showChannelSettings(QWidget* context, VellApp& app, ChannelDetail detail,
                                      ChannelSettingsDialog::Callback onChanged, ChannelSettingsDialog::Callback onDeleted,
                                      ChannelSettingsDialogs dialogs = ChannelSettingsDialogs::standard());

}  // namespace vell
