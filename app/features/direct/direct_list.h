#pragma once

#include "features/direct/direct_rules.h"
#include "features/direct/direct_styles.h"
#include "ui/painted_list.h"
#include "core/vell_models.h"
#include "base/clock.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QStackedLayout;

namespace vell {

class AppField;
class FilterChip;
class Spinner;
class TextBlock;
class VellApp;

// A named icon in a palette color, centred in its square.
class DirectIcon : public QWidget {
public:
    DirectIcon(QString icon, double size, PaletteRole color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    double _size;
    PaletteRole _color;
};

// Asks a yes/no confirmation; true only for the action. The kit's showConfirmDialog unless a
// test answers.
using DirectConfirm = std::function<QCoro::Task<bool>(QWidget* context, QString action, QString message, QString title)>;
DirectConfirm standardDirectConfirm();

// Opens the conversation menu at `globalPos` over `view` and carries out the choice: delete
// (confirmed), block (confirmed) or unblock. Completes when the action has finished; stops
// silently once `view` is no longer shown. `onRemoved` runs after a successful delete, before
// its toast.
QCoro::Task<void> showConversationMenu(QWidget* view, VellApp& app, Conversation conversation, QPoint globalPos,
                                       std::function<void()> onRemoved, DirectConfirm confirm);

// Avatar pictures of painted rows, loaded once per address and decoded for the rows' size.
class RowImages : public QObject {
    Q_OBJECT
public:
    explicit RowImages(const ApiClient& api, QObject* parent = nullptr) : QObject(parent), _api(api) {}
    // The loaded picture, or none (a load starts on the first ask).
    const QImage* image(const std::optional<QString>& url) const;
    // Paints the picture, or the letter tile of `name` while there is none, clipped round.
    void paintAvatar(QPainter& painter, const QRectF& square, const QString& name,
                     const std::optional<QString>& url, const LumvanePalette& palette) const;

Q_SIGNALS:
    void loaded();

private:
    const ApiClient& _api;
    mutable std::map<QString, QImage> _images;
    mutable QSet<QString> _requested;
};

// One conversation as its row shows it.
struct ConversationRow {
    QString id;
    QString name;
    std::optional<QString> avatarUrl;
    QString preview;
    bool deleted = false;
    int unread = 0;
    bool selected = false;
    bool blocked = false;
    bool operator==(const ConversationRow&) const = default;
};

namespace conversation_area {
inline constexpr int more = 1;
}

class ConversationRows final : public KeyedRows<ConversationRow> {
public:
    ConversationRows(const QWidget& owner, const RowImages& images) : _owner(owner), _images(images) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    QString areaToolTip(int row, int area) const override;
    // Where the more button sits in a row of `width`, laid out left to right.
    static QRectF moreRect(const ConversationRow& row, double width, double height);

protected:
    QString keyOf(const ConversationRow& row) const override { return row.id; }

private:
    const QWidget& _owner;
    const RowImages& _images;
};

// One found user.
struct UserRow {
    VellUser user;
    bool operator==(const UserRow&) const = default;
};

class UserRows final : public KeyedRows<UserRow> {
public:
    UserRows(const QWidget& owner, const RowImages& images) : _owner(owner), _images(images) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;

protected:
    QString keyOf(const UserRow& row) const override { return row.user.id; }

private:
    const QWidget& _owner;
    const RowImages& _images;
};

// One call history entry.
struct CallRow {
    QString key;
    QString conversationId;
    QString name;
    std::optional<QString> avatarUrl;
    CallRowLook look;
    QString date;
    bool busy = false;
    bool operator==(const CallRow&) const = default;
};

namespace call_area {
inline constexpr int call = 1;
}

class CallRows final : public KeyedRows<CallRow> {
public:
    CallRows(const QWidget& owner, const RowImages& images) : _owner(owner), _images(images) {}
    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;
    int rowArea(int row, QPointF pos, int width) const override;
    bool areaClickable(int row, int area) const override;
    QString areaToolTip(int row, int area) const override;
    static QRectF callRect(double width, double height);

protected:
    QString keyOf(const CallRow& row) const override { return row.key; }

private:
    const QWidget& _owner;
    const RowImages& _images;
};

struct DirectListOptions {
    std::optional<QString> selectedId{};
    std::function<void(const Conversation&)> onSelect{};
    std::function<void(const QString& conversationId)> onRemoved{};
    Clock* clock = nullptr;           // none for the system clock
    DirectConfirm confirm{};          // none for the kit's confirmation
};

// The side list of direct-message mode: the heading, the conversations and calls tabs, the user
// search, and one row per conversation or call history entry. It holds no conversation data of
// its own: every notification of the direct controller updates the rows in place.
class DirectList : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis searchDebounce{350};

    DirectList(VellApp& app, DirectListOptions options, QWidget* parent = nullptr);
    ~DirectList() override;

    void setSelectedId(std::optional<QString> id);

    // What the body shows now.
    enum class Body {
        conversationsLoading,
        conversations,
        conversationsEmpty,
        searchLoading,
        searchResults,
        searchMessage,
        callsLoading,
        calls,
        callsEmpty,
    };
    Body body() const { return _body; }
    // The texts of the note shown in place of a list (empty states, errors), one per line.
    QString noteText() const;
    bool callsTab() const { return _callsTab; }
    bool searching() const { return _searching; }
    const std::optional<QString>& searchError() const { return _searchError; }

    AppField* searchField() const { return _search; }
    FilterChip* conversationsChip() const { return _conversationsChip; }
    FilterChip* callsChip() const { return _callsChip; }
    PaintedList* conversationList() const { return _conversationList; }
    PaintedList* resultList() const { return _resultList; }
    PaintedList* callList() const { return _callList; }
    const ConversationRows& conversationRows() const { return _conversationRows; }
    const UserRows& resultRows() const { return _resultRows; }
    const CallRows& callRows() const { return _callRows; }

    void showCallsTab(bool calls);
    // A found user's row: the conversation with them, opened through onSelect.
    QCoro::Task<void> openUser(VellUser user);
    // The conversation menu of a row at a global position.
    QCoro::Task<void> openConversationMenu(QString conversationId, QPoint globalPos);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _onChanged(const QString& text);
    QCoro::Task<void> _searchUsers(QString text);
    void _syncConversations();
    void _syncCalls();
    void _syncBody();
    void _onConversation(const QString& key, int area);
    void _onCall(const QString& key, int area);
    const Conversation* _conversation(const QString& id) const;

    VellApp& _app;
    DirectListOptions _options;
    Clock& _clock;
    TimerHandle _debounce;
    std::vector<VellUser> _results;
    bool _searching = false;
    std::optional<QString> _searchError;
    bool _callsTab = false;
    Body _body = Body::conversationsLoading;

    RowImages _images;
    ConversationRows _conversationRows;
    UserRows _resultRows;
    CallRows _callRows;
    FilterChip* _conversationsChip = nullptr;
    FilterChip* _callsChip = nullptr;
    AppField* _search = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _spinnerPage = nullptr;
    PaintedList* _conversationList = nullptr;
    PaintedList* _resultList = nullptr;
    PaintedList* _callList = nullptr;
    QWidget* _notePage = nullptr;
    QWidget* _noteIcon = nullptr;
    TextBlock* _noteError = nullptr;
    TextBlock* _noteTitle = nullptr;
    TextBlock* _noteHint = nullptr;
    std::vector<QMetaObject::Connection> _listening;
};

}  // namespace vell
