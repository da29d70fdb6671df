#pragma once

#include "features/home/home_model.h"
#include "features/members/members_rules.h"
#include "features/members/members_styles.h"
#include "ui/painted_avatar.h"
#include "ui/painted_list.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

namespace vell {

class MembersPanel;
class TextBlock;

namespace member_area {
inline constexpr int menu = 1;  // the menu button
inline constexpr int mark = 2;  // the owner's or an admin's mark: its tooltip
}  // namespace member_area

// One member's row as the panel shows it.
struct MemberRow {
    VellUser member;
    MemberMark mark = MemberMark::none;
    bool manageable = false;   // the row has a menu button
    bool menuEnabled = false;  // and it reacts (not during a channel switch or another action)
    bool operator==(const MemberRow&) const = default;
};

// The members for the kit's painted list: picture with presence, name and mark, the game of an
// online member, the menu button of a member the user may manage; offline rows at half opacity.
class MemberRows final : public KeyedRows<MemberRow> {
public:
    explicit MemberRows(const MembersPanel& panel, const MembersPanelStyle& style = st::membersPanel)
        : _panel(panel), _st(style) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;
    QString areaToolTip(int row, int area) const override;

    struct Places {
        QRectF avatar, name, mark, chip, menu;
    };
    Places places(const MemberRow& row, double width, double height) const;

protected:
    QString keyOf(const MemberRow& row) const override { return row.member.id; }

private:
    const MembersPanel& _panel;
    const MembersPanelStyle& _st;
};

// The members panel: the heading with the online count, the members (online first) and the
// SIDEBAR ad. Managers get a menu per member: promote, demote, take into a private room,
// remove and ban. Every action works on the channel whose members are shown, with the rights
// read from that same detail; while another channel's detail is on its way the menus are off.
class MembersPanel : public QWidget {
    Q_OBJECT
public:
    // True only for the danger action.
    using Confirm = std::function<QCoro::Task<bool>(QWidget* context, QString action, QString message, QString title)>;

    MembersPanel(HomeModel& model, Confirm confirm, QWidget* parent = nullptr,
                 const MembersPanelStyle& style = st::membersPanel);
    ~MembersPanel() override;

    TextBlock* heading() const { return _heading; }
    PaintedList* memberList() const { return _list; }
    const MemberRows& rows() const { return _rows; }
    const AvatarPictures& pictures() const { return _pictures; }
    // The SIDEBAR ad at the bottom, at full width.
    QWidget* adBanner() const { return _adSlot; }
    bool isBusy() const { return _busy; }

    // The menu of a member's row, as it would open now.
    std::vector<MemberMenuItem> menuFor(const QString& memberId) const;
    // Opens the member's menu under its button.
    void openMenu(const QString& memberId);
    // Runs a menu entry's value for a member of the detail shown.
    QCoro::Task<void> runMenuValue(QString memberId, QString value);

Q_SIGNALS:
    void toast(const vell::HomeToast& toast);

private:
    void _sync();
    void _show(HomeToast toast);

    HomeModel& _model;
    const MembersPanelStyle& _st;
    Confirm _confirm;
    TextBlock* _heading = nullptr;
    MemberRows _rows;
    PaintedList* _list = nullptr;
    QWidget* _adSlot = nullptr;
    AvatarPictures _pictures;
    bool _busy = false;
};

}  // namespace vell
