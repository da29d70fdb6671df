/*
 * Builds the dialog for one channel's settings and carries out its changes on the server. The
 * user's actions start coroutines; those that change the channel go through run, which lets one
 * work at a time, fetches the token, shows the result and brackets the work with _setBusy. On
 * success the action writes the server's answer back through _setChannel, _setRooms or _setBans,
 * which also refresh the widgets, and then calls the owner's callback. Code after a wait must test
 * its QPointer, because the dialog can be gone by then. Rooms are painted rows whose layout,
 * painting and hit areas come from one geometry function.
 */
#include "features/channel/channel_settings_dialog.h"

#include "features/channel/channel_settings_styles.h"
#include "features/channel/private_access_dialog.h"
#include "features/channel/room_editor_dialog.h"
#include "ui/abstract_button.h"
#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/confirm_dialog.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/image_view.h"
#include "ui/kit.h"
#include "ui/modal_host.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/text_area.h"
#include "ui/text_block.h"
#include "ui/toggles.h"
#include "core/api.h"
#include "core/session.h"
#include "core/vell_app.h"
#include "base/tasks.h"

#include "build_config.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace vell {

namespace {

const QString changeImageTip = QStringLiteral("عوض کردن تصویر کانال");
const QString noName = QStringLiteral("؟");

// These are the kit's styles with only the sizes this dialog needs replaced; everything else keeps
// following the kit.
const FieldStyle nameFieldStyle = derive(st::field, [](FieldStyle& s) { s.textSize = 14; });
const TextAreaStyle descriptionStyle = derive(st::textArea, [](TextAreaStyle& s) { s.textSize = 13.5; });
const ButtonStyle saveButtonStyle = derive(st::primaryButton, [](ButtonStyle& s) { s.height = st::channelSettings.saveHeight; });
const ButtonStyle copyButtonStyle = derive(st::ghostButton, [](ButtonStyle& s) { s.height = st::channelSettings.copyHeight; });
const ButtonStyle addRoomStyle = derive(st::ghostButton, [](ButtonStyle& s) { s.height = st::channelSettings.addRoomHeight; });
const ButtonStyle unbanStyle = derive(st::ghostButton, [](ButtonStyle& s) { s.height = st::channelSettings.unbanHeight; });
const ProgressStyle busyRingStyle = derive(st::spinner, [](ProgressStyle& s) {
    s.size = st::channelSettings.busyRing;
    s.stroke = st::channelSettings.busyRingStroke;
});
const ProgressStyle bansSpinnerStyle = derive(st::spinner, [](ProgressStyle& s) {
    s.size = st::channelSettings.banSpinner;
    s.stroke = st::channelSettings.banSpinnerStroke;
});

TextBlock* heading(const QString& text) { return new TextBlock(text, st::channelSettings.heading); }

// The channel's picture or its initial tile, with the camera badge; a tap changes the picture.
class ChannelImageButton : public AbstractButton {
public:
    ChannelImageButton() {
        const ChannelSettingsStyle& st = st::channelSettings;
        setFixedSize(int(st.imageSize), int(st.imageSize));
        setToolTip(changeImageTip);
        _picture = new ImageView(_pictureStyle, this);
        _picture->setGeometry(rect());
        // Without this the picture, which covers the whole button, would receive the click in the
        // button's place.
        _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        _picture->setFit(NetworkImages::Fit::cover);
        _picture->setDecodeWidth(st.imageDecodeWidth);
        _picture->setFallback([this](QPainter& p, const QRectF& rect) {
            const ChannelSettingsStyle& st = st::channelSettings;
            const LumvanePalette& palette = paletteOf(this);
            QPainterPath path;
            path.addRoundedRect(rect, st.imageRadius, st.imageRadius);
            // The clip to the rounded corners is undone by restore, so it does not reach whatever
            // is painted next with the same painter.
            p.save();
            p.setClipPath(path);
            p.fillRect(rect, accentGradient(palette, rect));
            paintText(p, rect, _initial,
                      appTextStyle(st.initialSize, {.color = palette.*st.onAccent, .height = 1.0, .weight = st.initialWeight}),
                      {.alignment = Qt::AlignCenter});
            p.restore();
        });
        // Created after the picture, because a later sibling lies on top in Qt.
        _badge = new Badge(this);
        // The fallback and the badge read their colours while painting, so a palette change needs
        // just a repaint of the two children.
        followPalette(this, [this] {
            _picture->update();
            _badge->update();
        });
    }
    // The initial is updated even when there is a url, since the fallback paints it whenever the
    // picture cannot be shown. A channel without a name gets the question mark.
    void set(const QString& name, const std::optional<QString>& url) {
        const QString initial = name.isEmpty() ? noName : avatarLetter(name);
        if (initial != _initial) {
            _initial = initial;
            _picture->update();
        }
        _picture->setUrl(url.value_or(QString()));
    }
    QString initial() const { return _initial; }

protected:
    // Nothing to paint here: the picture and the badge are child widgets and cover what is seen.
    void paintEvent(QPaintEvent*) override {}
    void onStateChanged(State, Source) override { setCursor(cursorFor(state())); }

private:
    class Badge : public QWidget {
    public:
        explicit Badge(QWidget* parent) : QWidget(parent) {
            const ChannelSettingsStyle& st = st::channelSettings;
            setAttribute(Qt::WA_TransparentForMouseEvents);
            const int side = int(st.badgeSize);
            // Leaves badgeInset free at the far edges: with an image of 80, an inset of 4 and a
            // badge of 24 this is 76 - 24 = 52, so the badge spans 52 to 76. In right to left its
            // x is the inset, 4, and its y stays 52.
            const int at = int(st.imageSize - st.badgeInset) - side;
            // The bottom end corner: the left one in right to left.
            setGeometry(parent->layoutDirection() == Qt::RightToLeft ? int(st.badgeInset) : at, at, side, side);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            const ChannelSettingsStyle& st = st::channelSettings;
            const LumvanePalette& palette = paletteOf(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            p.setPen(Qt::NoPen);
            p.setBrush(palette.*st.badgeRingColor);
            p.drawEllipse(box);
            p.setBrush(palette.*st.accent);
            // The accent circle is drawn over the larger ring circle, which leaves a rim badgeRing
            // wide in the ring's colour.
            p.drawEllipse(box.adjusted(st.badgeRing, st.badgeRing, -st.badgeRing, -st.badgeRing));
            paintIcon(p, box, QStringLiteral("photo_camera"), palette.*st.onAccent, st.badgeIconSize);
        }
        // The direction can change after construction, for example when the button is put into a
        // right to left parent; the corner is then chosen again by the same rule as in the
        // constructor.
        void changeEvent(QEvent* event) override {
            if (event->type() == QEvent::LayoutDirectionChange) {
                const ChannelSettingsStyle& st = st::channelSettings;
                const int at = int(st.imageSize - st.badgeInset) - width();
                move(layoutDirection() == Qt::RightToLeft ? int(st.badgeInset) : at, at);
            }
            QWidget::changeEvent(event);
        }
    };

    ImageViewStyle _pictureStyle = derive(st::imageView, [](ImageViewStyle& s) { s.radius = st::channelSettings.imageRadius; });
    ImageView* _picture = nullptr;
    Badge* _badge = nullptr;
    QString _initial;
};

// A rounded box filled with `text` at a low alpha, optionally outlined.
class TintedBox : public QWidget {
public:
    TintedBox(double radius, double alpha, bool outline) : _radius(radius), _alpha(alpha), _outline(outline) {
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ChannelSettingsStyle& st = st::channelSettings;
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette.*st.fill;
        fill.setAlphaF(float(_alpha));
        p.setBrush(fill);
        p.setPen(_outline ? QPen(palette.*st.border, 1) : QPen(Qt::NoPen));
        // Moved in by half a pixel on each side, so that the 1 px outline falls on whole pixels
        // and is not cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    double _radius;
    double _alpha;
    bool _outline;
};

// The hairline above the delete button.
class Divider : public QWidget {
public:
    Divider() {
        setFixedHeight(int(st::channelSettings.dividerWidth));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), paletteOf(this).*st::channelSettings.border);
    }
};

// An icon inside a link title row.
class IconMark : public QWidget {
public:
    IconMark(QString icon, double size, PaletteRole color) : _icon(std::move(icon)), _size(size), _color(color) {
        setFixedSize(int(size), int(size));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The role is a pointer to a palette member and is resolved at each paint, so the icon
        // takes the colour of the palette in force at that moment.
        paintIcon(p, QRectF(rect()), _icon, paletteOf(this).*_color, _size);
    }

private:
    QString _icon;
    double _size;
    PaletteRole _color;
};

}  // namespace

// Slashes at the end of the site are dropped first, so the path is joined with exactly one: the
// site "host//" and the code "abc" give "host/channels/join/abc".
QString inviteLinkFor(const QString& site, const QString& code) {
    QString base = site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/channels/join/") + code;
}

// ---- Room rows ---------------------------------------------------------------------------

void SettingsRoomRows::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    // Every row's buttons change their look.
    std::vector<ChannelRoom> same = rows();
    // The rows' data stays the same, but each index is reported as updated so that the view paints
    // them again: three rooms report 0, 1 and 2. Without rooms nothing is published.
    ListDiff diff;
    for (int i = 0; i < int(same.size()); ++i) diff.updated.push_back(i);
    if (!diff.empty()) publish(diff);
}

// The gap to the next row is part of the row. partsFor makes the box only st.height tall, so the
// gap stays unpainted at the bottom.
int SettingsRoomRows::rowHeight(int, int) const {
    return int(st::settingsRoomRow.height + st::settingsRoomRow.below);
}

// Lays out one row for a given width. Both paintRow and rowArea take their rectangles from here,
// so what is painted and what reacts to the pointer stay together; a change of the layout belongs
// here. Coordinates run from the row's start, and paintRow maps them with paint.place before
// drawing.
SettingsRoomRows::Parts SettingsRoomRows::partsFor(const ChannelRoom& room, double width) {
    const SettingsRoomRowStyle& st = st::settingsRoomRow;
    Parts parts;
    parts.box = QRectF(0, 0, width, st.height);
    const double mid = st.height / 2;
    double x = st.paddingX;
    parts.handle = QRectF(x, mid - st.handleRoom / 2, st.handleRoom, st.handleRoom);
    x += st.handleRoom;
    parts.emoji = QRectF(x, 0, st.emojiSlot, st.height);
    x += st.emojiSlot + st.nameGap;
    // From the end: delete, edit, access (private rooms only), then the kind's label.
    double end = width - st.paddingX;
    // Takes the next slot from the end and moves `end` back by its size. With a width of 400, a
    // padding of 10 and buttons of 30, delete lies at 360 to 390, edit at 330 to 360 and access at
    // 300 to 330.
    const auto button = [&](QRectF& r) {
        end -= st.buttonSize;
        r = QRectF(end, mid - st.buttonSize / 2, st.buttonSize, st.buttonSize);
    };
    button(parts.remove);
    button(parts.edit);
    // For other rooms the rectangle stays empty, which rowArea tests, and the kind's label moves
    // up to the edit button.
    if (room.isPrivate) button(parts.access);
    const TextStyle kindStyle = st.kind.plain();
    const double kindWidth = std::ceil(measureText(roomKindLabel(room.kind), kindStyle).width());
    end -= st.kindGap;
    parts.kind = QRectF(end - kindWidth, 0, kindWidth, st.height);
    end = parts.kind.left() - st.kindGap;
    const TextStyle nameStyle = st.name.plain();
    const double lockRoom = room.isPrivate ? st.lockGap + st.lockSize : 0;
    // The name gets its own width, but at most what is left between the emoji and the label after
    // the lock's room is taken off. With x = 80, end = 250 and 20 for the lock, a name measuring
    // 190 is cut to 150. The inner max keeps the width from going negative in a very narrow row.
    const double nameWidth = std::min(std::ceil(measureText(room.name, nameStyle).width()), std::max(0.0, end - x - lockRoom));
    parts.name = QRectF(x, 0, nameWidth, st.height);
    // The lock follows the name's actual width, so it stands right after a short name instead of
    // at the end of the free space.
    if (room.isPrivate) parts.lock = QRectF(x + nameWidth + st.lockGap, mid - st.lockSize / 2, st.lockSize, st.lockSize);
    return parts;
}

void SettingsRoomRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const SettingsRoomRowStyle& st = st::settingsRoomRow;
    const ChannelRoom& room = at(row);
    const LumvanePalette& palette = paletteOf(_view);
    const Parts parts = partsFor(room, paint.width());
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.*st.fill;
    // A dragged row is painted with twice the fill alpha, to stand out from the others.
    fill.setAlphaF(float(st.fillAlpha * (paint.state.dragged ? 2 : 1)));
    p.setBrush(fill);
    p.setPen(QPen(palette.*st.border, st.borderWidth));
    p.drawRoundedRect(paint.place(parts.box).adjusted(0.5, 0.5, -0.5, -0.5), st.radius, st.radius);

    paintIcon(p, paint.place(parts.handle), QStringLiteral("drag_indicator"), palette.*st.muted, st.handleIcon);
    // An unset emoji and an empty one are treated alike: the icon of the room's kind takes the
    // slot.
    if (room.emoji && !room.emoji->isEmpty()) {
        paintText(p, paint.place(parts.emoji), *room.emoji, appTextStyle(st.emojiSize, {.color = palette.text}),
                  {.alignment = Qt::AlignCenter});
    } else {
        paintIcon(p, paint.place(parts.emoji), roomKindIcon(room.kind), palette.*st.muted, st.kindIconSize);
    }
    paintText(p, paint.place(parts.name), room.name, st.name(palette),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = paint.direction});
    if (room.isPrivate) paintIcon(p, paint.place(parts.lock), QStringLiteral("lock"), st.amber, st.lockSize);
    paintText(p, paint.place(parts.kind), roomKindLabel(room.kind), st.kind(palette),
              {.alignment = Qt::AlignCenter, .direction = paint.direction});

    // Paints one action button. The colour is taken by value because the busy state lowers its
    // alpha here. While busy the wash under the pointer is left out as well, matching
    // areaClickable, which then refuses the click.
    const auto button = [&](const QRectF& r, int area, const QString& icon, QColor color, double size) {
        if (r.isEmpty()) return;
        const QRectF placed = paint.place(r);
        if (!_busy && paint.state.overArea == area) {
            QColor wash = palette.*st.over;
            wash.setAlphaF(float(st.buttonOverAlpha));
            p.setPen(Qt::NoPen);
            p.setBrush(wash);
            p.drawEllipse(placed);
        }
        if (_busy) color.setAlphaF(float(st.disabledAlpha));
        paintIcon(p, placed, icon, color, size);
    };
    if (room.isPrivate) button(parts.access, access, QStringLiteral("group"), st.amber, st.buttonIcon);
    button(parts.edit, edit, QStringLiteral("edit"), palette.*st.muted, st.buttonIcon);
    button(parts.remove, remove, QStringLiteral("delete"), palette.*st.danger, st.deleteIcon);
}

// Names the area under a point, using the same rectangles that were painted. Access and lock are
// tested for emptiness because only private rooms have them. The emoji, the name and the kind's
// label have no area of their own and count as the body.
int SettingsRoomRows::rowArea(int row, QPointF pos, int width) const {
    const Parts parts = partsFor(at(row), width);
    if (parts.handle.contains(pos)) return handle;
    if (!parts.access.isEmpty() && parts.access.contains(pos)) return access;
    if (parts.edit.contains(pos)) return edit;
    if (parts.remove.contains(pos)) return remove;
    if (!parts.lock.isEmpty() && parts.lock.contains(pos)) return lock;
    return row_area::body;
}

// The handle and the lock are left out: the handle only drags and the lock only carries a tooltip.
bool SettingsRoomRows::areaClickable(int, int area) const {
    return !_busy && (area == access || area == edit || area == remove);
}

// Does not look at the busy state. A move made while another action runs reaches reorder, where
// run refuses it and the old order comes back.
bool SettingsRoomRows::areaDrags(int, int area) const { return area == handle; }

QString SettingsRoomRows::areaToolTip(int, int area) const {
    switch (area) {
    case access: return QStringLiteral("چه کسانی داخلش هستند");
    case edit: return QStringLiteral("ویرایش");
    case remove: return QStringLiteral("حذف");
    case lock: return QStringLiteral("روم خصوصی");
    default: return {};
    }
}

// ---- The dialogs it opens ------------------------------------------------------------------

namespace {

// Reduces the editor's result to the fields that the create and update calls need. A closed editor
// comes back as an empty optional, and an empty `room` asks for a new one.
QCoro::Task<std::optional<RoomChoice>> askRoom(QWidget* context, std::optional<ChannelRoom> room) {
    const std::optional<RoomEdit> edit = co_await showRoomEditorDialog(context, std::move(room));
    if (!edit) co_return std::nullopt;
    co_return RoomChoice{.name = edit->name, .emoji = edit->emoji, .kind = edit->kind, .isPrivate = edit->isPrivate};
}

}  // namespace

// The dialogs that the settings open are kept as replaceable functions, so a caller can pass its
// own set to the constructor; this one wires up the real ones.
ChannelSettingsDialogs ChannelSettingsDialogs::standard() {
    ChannelSettingsDialogs dialogs;
    dialogs.roomEditor = askRoom;
    dialogs.confirm = [](QWidget* context, QString action, QString message, QString title) {
        return showConfirmDialog(context, std::move(action), std::move(message), std::move(title));
    };
    dialogs.roomAccess = [](QWidget* context, VellApp& app, ChannelRoom room) {
        return showRoomAccess(context, app, std::move(room));
    };
    dialogs.pickImage = [] { return vell::pickImage(); };
    return dialogs;
}

// ---- The dialog ----------------------------------------------------------------------------

const QString ChannelSettingsDialog::titleText = QStringLiteral("تنظیمات کانال");

ChannelSettingsDialog::ChannelSettingsDialog(VellApp& app, ChannelDetail detail, Callback onChanged, Callback onDeleted,
                                             ChannelSettingsDialogs dialogs, QWidget* parent)
    : DialogFrame(titleText, st::channelSettingsDialog, parent), _app(app), _onChanged(std::move(onChanged)),
      _onDeleted(std::move(onDeleted)), _dialogs(std::move(dialogs)), _channel(detail.channel), _rooms(detail.rooms) {
    const ChannelSettingsStyle& st = st::channelSettings;
    _busyRing = new Spinner(busyRingStyle);
    _busyRing->hide();
    setTitleAccessory(_busyRing);

    auto* body = new QWidget;
    auto* save = new QWidget;
    _save = new PrimaryButton(QStringLiteral("ذخیره نام و توضیح"), saveButtonStyle);
    _save->setClickedCallback([this] { spawn(saveInfo(), "channel settings: save"); });
    row(save, {}, {Stretch{}, _save});

    auto* danger = new QWidget;
    _delete = new DialogButton(QStringLiteral("حذف کانال"), st::deleteChannelButton);
    _delete->setClickedCallback([this] { spawn(removeChannel(), "channel settings: delete"); });
    column(danger, {}, {Gap{int(st.dividerGap)}, new Divider, Gap{int(st.dividerBelow)}, row({_delete, Stretch{}})});
    danger->setVisible(isOwner());

    // The _make functions create the widgets that _syncChannel, _setRooms and _setBans write to,
    // so those three calls must stay below this line.
    column(body, {}, {_makeImageBlock(), Gap{int(st.saveGap)}, save, Gap{int(st.sectionGap)}, _makeAccess(),
                      _makeInvite(), Gap{int(st.sectionGap)}, _makeRooms(), Gap{int(st.sectionGap)}, _makeBans(), danger});
    setBody(body);
    _syncChannel();
    _setRooms(_rooms);
    // An empty optional means the bans are not loaded yet, which shows the spinner. An empty list
    // would already claim that nobody is banned.
    _setBans(std::nullopt);
    // The bans load as soon as the dialog opens.
    QMetaObject::invokeMethod(this, [this] { spawn(loadBans(), "channel settings: bans"); }, Qt::QueuedConnection);
}

ChannelSettingsDialog::~ChannelSettingsDialog() = default;

// Without a loaded profile nobody counts as the owner. The constructor and _makeAccess read this
// once, so the owner's controls are settled when the dialog is built.
bool ChannelSettingsDialog::isOwner() const {
    const std::optional<UserProfile>& me = _app.session().profile();
    return me.has_value() && me->id == _channel.ownerId;
}

// The cast holds because _makeImageBlock is where _image is set, and it makes a
// ChannelImageButton.
QString ChannelSettingsDialog::imageInitial() const { return static_cast<ChannelImageButton*>(_image)->initial(); }

QWidget* ChannelSettingsDialog::_makeImageBlock() {
    const ChannelSettingsStyle& st = st::channelSettings;
    auto* image = new ChannelImageButton;
    _image = image;
    _image->setClickedCallback([this] { spawn(changeImage(), "channel settings: image"); });
    _name = new AppField({.label = QStringLiteral("نام کانال"), .maxLength = 60, .showCounter = true, .style = nameFieldStyle});
    _name->setText(_channel.name);
    _desc = new AppTextArea({.label = QStringLiteral("توضیح کانال (اختیاری)"), .minLines = 1, .maxLines = 2,
                             .maxLength = 300, .showCounter = true, .style = descriptionStyle});
    _desc->setText(_channel.description.value_or(QString()));
    auto* fields = new QWidget;
    column(fields, {.gap = int(st.fieldGap)}, {_name, _desc});
    auto* block = new QWidget;
    row(block, {.gap = int(st.imageGap)}, {Item{_image, 0, Qt::AlignTop}, Item{fields, 1}});
    return block;
}

QWidget* ChannelSettingsDialog::_makeAccess() {
    const ChannelSettingsStyle& st = st::channelSettings;
    auto* section = new QWidget;
    _public = new Switch;
    _publicSubtitle = new TextBlock({}, st.switchSubtitle);
    auto* texts = new QWidget;
    column(texts, {}, {new TextBlock(QStringLiteral("کانال عمومی"), st.switchTitle), _publicSubtitle});
    auto* switchRow = new QWidget;
    row(switchRow, {.gap = int(st.switchGap)}, {Item{texts, 1}, Item{_public, 0, Qt::AlignVCenter}});
    _accessLine = new TextBlock({}, st.accessLine);
    // Both variants are built, because _syncChannel writes to the switch and the line regardless
    // of who is looking. The owner sees the switch, everybody else a sentence about the current
    // state.
    const bool owner = isOwner();
    switchRow->setVisible(owner);
    _accessLine->setVisible(!owner);
    column(section, {}, {heading(QStringLiteral("دسترسی")), Gap{int(st.headingGap)}, switchRow, _accessLine});
    return section;
}

QWidget* ChannelSettingsDialog::_makeInvite() {
    const ChannelSettingsStyle& st = st::channelSettings;
    auto* outer = new QWidget;
    auto* box = new TintedBox(st.inviteRadius, st.inviteFillAlpha, true);
    auto* title = new QWidget;
    row(title, {.gap = int(st.inviteIconGap)},
        {new IconMark(QStringLiteral("link"), st.inviteIconSize, st.accent),
         Item{new TextBlock(QStringLiteral("کد دعوت کانال"), st.inviteTitle), 1}});
    auto* codeBox = new TintedBox(st.codeRadius, st.codeFillAlpha, false);
    // Selectable, so the code can also be taken by hand.
    _code = new SelectableText(QString(), st.code);
    column(codeBox, {.margins = {int(st.codePaddingX), int(st.codePaddingY), int(st.codePaddingX), int(st.codePaddingY)}},
           {_code});
    _copyCode = new GhostButton(QStringLiteral("کپی کد"), copyButtonStyle);
    _copyCode->setIcon(QStringLiteral("content_copy"));
    _copyCode->setClickedCallback([this] { copyCode(); });
    _copyLink = new GhostButton(QStringLiteral("کپی لینک دعوت"), copyButtonStyle);
    _copyLink->setIcon(QStringLiteral("link"));
    _copyLink->setClickedCallback([this] { copyLink(); });
    const int pad = int(st.invitePadding);
    column(box, {.margins = {pad, pad, pad, pad}},
           {title, Gap{int(st.inviteInnerGap)}, codeBox, Gap{int(st.inviteButtonsGap)},
            row({_copyCode, _copyLink, Stretch{}}, {.gap = int(st.copyGap)})});
    // The gap above the box is inside `outer`, so hiding _invite takes the gap away with it and
    // leaves no hole between the sections.
    column(outer, {}, {Gap{int(st.inviteGap)}, box});
    _invite = outer;
    return outer;
}

QWidget* ChannelSettingsDialog::_makeRooms() {
    const ChannelSettingsStyle& st = st::channelSettings;
    auto* section = new QWidget;
    _addRoom = new GhostButton(QStringLiteral("روم جدید"), addRoomStyle);
    _addRoom->setIcon(QStringLiteral("add"));
    _addRoom->setClickedCallback([this] { spawn(addRoom(), "channel settings: add room"); });
    _roomList = new PaintedList(_roomRows);
    // The link goes both ways: the list asks the rows for their content, and paintRow takes the
    // palette from the view. It has to be set before the first paint.
    _roomRows.setView(_roomList);
    _roomList->setGrowsWithRows(true);
    connect(_roomList, &PaintedList::activated, this, [this](const QString& key, int area) { _onRoomArea(key, area); });
    connect(_roomList, &PaintedList::moved, this, [this](const QString&, int from, int to) {
        spawn(reorder(from, to), "channel settings: reorder");
    });
    _emptyRooms = new TextBlock(QStringLiteral("هنوز رومی نیست."), st.emptyRooms);
    // The margins belong to this wrapper, so _setRooms switches the text's parent and not the text
    // itself.
    auto* empty = new QWidget;
    column(empty, {.margins = {0, int(st.emptyGap), 0, int(st.emptyGap)}}, {_emptyRooms});
    column(section, {},
           {row({Item{heading(QStringLiteral("روم‌ها")), 1, Qt::AlignVCenter}, _addRoom}),
            new TextBlock(QStringLiteral("برای عوض کردن ترتیب، دستگیره را بکش."), st.roomsHint), Gap{int(st.hintGap)},
            _roomList, empty});
    return section;
}

QWidget* ChannelSettingsDialog::_makeBans() {
    const ChannelSettingsStyle& st = st::channelSettings;
    auto* section = new QWidget;
    _bansSpinner = new Spinner(bansSpinnerStyle);
    // The wrapper carries the spinner's margins; _setBans shows and hides it through the spinner's
    // parent.
    auto* spinner = new QWidget;
    const int gap = int(st.headingGap);
    row(spinner, {.margins = {gap, gap, gap, gap}}, {Stretch{}, _bansSpinner, Stretch{}});
    _emptyBans = new TextBlock(QStringLiteral("کسی بن نشده است. بن‌شده‌ها نه از لینک دعوت و نه از جست‌وجو نمی‌توانند وارد شوند."),
                               st.emptyBans);
    _banList = new QWidget;
    _banLayout = column(_banList, {}, {});
    column(section, {}, {heading(QStringLiteral("بن‌شده‌ها")), Gap{gap}, spinner, _emptyBans, _banList});
    return section;
}

// Brings the widgets in line with _channel and _busy. It runs after each change of either, so it
// must stay repeatable. The name and description fields are not touched here.
void ChannelSettingsDialog::_syncChannel() {
    static_cast<ChannelImageButton*>(_image)->set(_channel.name, _app.api().resolveMediaUrl(_channel.imageUrl));
    // An id that is set but empty counts as no team.
    const bool team = _channel.teamId.has_value() && !_channel.teamId->isEmpty();
    _publicSubtitle->setText(team ? QStringLiteral("کانال تیمی نمی‌تواند عمومی شود.")
                                  : QStringLiteral("همه می‌توانند آن را جست‌وجو کنند و بدون لینک دعوت عضو شوند. خصوصی بودن یعنی فقط با لینک دعوت."));
    // The switch shows the stored state, not the wanted one. A refused change leaves _channel
    // alone, so the sync at the end of run puts the switch back to the truth.
    _public->setChecked(_channel.isPublic);
    // With no request callback set, a tap on the switch cannot start togglePublic. That covers
    // both a running action and a team channel, which cannot become public.
    if (_busy || team) {
        _public->setRequestCallback({});
    } else {
        _public->setRequestCallback([this](bool wanted) { spawn(togglePublic(wanted), "channel settings: public"); });
    }
    _accessLine->setText(_channel.isPublic ? QStringLiteral("این کانال عمومی است؛ فقط مالک می‌تواند آن را خصوصی کند.")
                                           : QStringLiteral("این کانال خصوصی است؛ فقط مالک می‌تواند آن را عمومی کند."));
    _code->setText(_channel.inviteCode);
    // Without a code there is nothing to copy, so the whole section goes.
    _invite->setVisible(!_channel.inviteCode.isEmpty());
}

// Locks or frees the controls that start a change. Nested calls are not counted: run refuses a
// second action while one is running, so one pair of calls encloses each action.
void ChannelSettingsDialog::_setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    _busyRing->setVisible(busy);
    _image->setDisabled(busy);
    // A primary button is active exactly while it has an action.
    if (busy) {
        _save->setClickedCallback({});
    } else {
        _save->setClickedCallback([this] { spawn(saveInfo(), "channel settings: save"); });
    }
    _addRoom->setDisabled(busy);
    _delete->setDisabled(busy);
    for (auto& [user, button] : _banRows) button->setDisabled(busy);
    _roomRows.setBusy(busy);
    // The switch has no disabled call here; its callback depends on _busy, so the sync takes it
    // away or gives it back.
    _syncChannel();
}

void ChannelSettingsDialog::_setChannel(const VoiceChannel& channel) {
    _channel = channel;
    // The fields keep what the user typed.
    _syncChannel();
}

// The single way to replace the rooms: it keeps _rooms, the painted rows and the empty text in
// step. The dialog looks rooms up in _rooms by id, so the two lists must not drift apart.
void ChannelSettingsDialog::_setRooms(std::vector<ChannelRoom> rooms) {
    _rooms = std::move(rooms);
    _roomRows.set(_rooms);
    _emptyRooms->parentWidget()->setVisible(_rooms.empty());
    _roomList->setVisible(!_rooms.empty());
}

// Rebuilds the section for one of three states: no value shows the spinner, an empty list shows
// the sentence, and otherwise there is one row per user.
void ChannelSettingsDialog::_setBans(std::optional<std::vector<VellUser>> bans) {
    const ChannelSettingsStyle& st = st::channelSettings;
    _bans = std::move(bans);
    _bansSpinner->parentWidget()->setVisible(!_bans);
    _emptyBans->setVisible(_bans && _bans->empty());
    // The button was created with its row as parent, so its parent is the widget to remove. Hiding
    // takes the row out of the layout at once; the deletion waits for the event loop, because this
    // can run as a result of that very button's click.
    for (auto& [user, button] : _banRows) {
        QWidget* row = button->parentWidget();
        row->hide();
        row->deleteLater();
    }
    _banRows.clear();
    if (!_bans) return;
    for (const VellUser& user : *_bans) {
        auto* line = new QWidget;
        auto* button = new GhostButton(QStringLiteral("رفع بن"), unbanStyle, line);
        // unban sets the shortened list while run is still busy. The new buttons therefore start
        // disabled, and _setBusy(false) frees them when the action ends.
        button->setDisabled(_busy);
        // The user is captured by value, since the list it comes from is replaced by the next
        // _setBans.
        button->setClickedCallback([this, user] { spawn(unban(user), "channel settings: unban"); });
        auto* name = new TextBlock(user.name(), st.banName, {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true});
        // Ignoring the text's own width lets a long name shrink and be elided; otherwise it would
        // push the button out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const int gap = int(st.banRowGap);
        row(line, {.gap = int(st.banNameGap), .margins = {0, gap, 0, gap}},
            {new VellAvatar({.name = user.name(), .url = user.avatarUrl, .size = st.banAvatar}, _app.api()), Item{name, 1},
             button});
        _banLayout->addWidget(line);
        _banRows.emplace_back(user, button);
    }
}

std::vector<GhostButton*> ChannelSettingsDialog::unbanButtons() const {
    std::vector<GhostButton*> buttons;
    for (const auto& [user, button] : _banRows) buttons.push_back(button);
    return buttons;
}

QStringList ChannelSettingsDialog::bannedNames() const {
    QStringList names;
    for (const auto& [user, button] : _banRows) names << user.name();
    return names;
}

void ChannelSettingsDialog::copyCode() {
    QGuiApplication::clipboard()->setText(_channel.inviteCode);
    Toast::show(this, QStringLiteral("کد دعوت کپی شد"), {.kind = ToastKind::success});
}

void ChannelSettingsDialog::copyLink() {
    QGuiApplication::clipboard()->setText(inviteLinkFor(QString::fromUtf8(build::website), _channel.inviteCode));
    Toast::show(this, QStringLiteral("لینک دعوت کپی شد"), {.kind = ToastKind::success});
}

// Runs one server action from the token to the message and returns whether it finished. It returns
// false when another action is running, when there is no token, and when something threw. Only a
// throw shows an error, so the first two end without a message. The result is returned even if the
// dialog has gone, so the caller can still report a change that did happen.
QCoro::Task<bool> ChannelSettingsDialog::run(Action action, std::optional<QString> success) {
    if (_busy) co_return false;
    QPointer<ChannelSettingsDialog> self(this);
    Session& session = _app.session();
    _setBusy(true);
    std::optional<QString> failure;
    bool done = false;
    try {
        const std::optional<QString> token = co_await session.validAccessToken();
        // No token leaves both `done` and `failure` unset, so the action is not started.
        if (token) {
            // `action` is a parameter and lives in this coroutine's frame until the end. The
            // coroutine it returns uses the lambda's captures, so the lambda has to stay alive for
            // as long as the work is awaited.
            QCoro::Task<void> work = action(*token);
            co_await std::move(work);
            done = true;
        }
    } catch (...) {
        // A server refusal says why; anything else gets the general sentence.
        failure = failureMessage(std::current_exception());
    }
    // The dialog may have been destroyed while the work ran. From here on members are reached
    // through `self`, not through `this`.
    if (!self) co_return done;
    if (self->_shown()) {
        if (failure) {
            Toast::show(self, *failure, {.kind = ToastKind::error});
        } else if (done && success) {
            Toast::show(self, *success, {.kind = ToastKind::success});
        }
    }
    // Comes after the action has stored its result, so the sync inside shows the new channel, or
    // the old one after a failure.
    self->_setBusy(false);
    co_return done;
}

// The name is trimmed first, so one made of spaces is refused here without a request. The
// description may be empty, and an emptied field is sent as such.
QCoro::Task<void> ChannelSettingsDialog::saveInfo() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        Toast::show(this, QStringLiteral("نام کانال نباید خالی باشد"), {.kind = ToastKind::error});
        co_return;
    }
    // Copied into the coroutine's frame, because it is called after the wait, when the dialog and
    // its member may no longer exist. The other actions do the same.
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    const QString description = _desc->text().trimmed();
    auto running = run(
        [self, api, id, name, description](QString token) -> QCoro::Task<void> {
            const ChannelChanges changes{.name = name, .description = description};
            const VoiceChannel updated = co_await api->updateChannel(token, id, changes);
            // The change is already made on the server at this point; without the dialog there is
            // just nothing left to refresh.
            if (self) self->_setChannel(updated);
        },
        QStringLiteral("تغییرات کانال ذخیره شد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

QCoro::Task<void> ChannelSettingsDialog::togglePublic(bool isPublic) {
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    auto running = run(
        [self, api, id, isPublic](QString token) -> QCoro::Task<void> {
            // Names only the public flag, so unsaved text in the name and description fields is
            // not sent along.
            const ChannelChanges changes{.isPublic = isPublic};
            const VoiceChannel updated = co_await api->updateChannel(token, id, changes);
            if (self) self->_setChannel(updated);
        },
        isPublic ? QStringLiteral("کانال عمومی شد و در جست‌وجو دیده می‌شود")
                 : QStringLiteral("کانال خصوصی شد؛ فقط با لینک دعوت می‌شود وارد شد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

QCoro::Task<void> ChannelSettingsDialog::changeImage() {
    // Tested before the picker opens, so that the user does not choose a picture in vain. run
    // tests again, since another action can start while the picker is open.
    if (_busy) co_return;
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    std::optional<PickedImage> picked;
    try {
        // The picker runs outside run, so its errors are caught and shown here; the dialog is not
        // busy meanwhile.
        auto picking = _dialogs.pickImage();
        picked = co_await std::move(picking);
    } catch (...) {
        if (self && self->_shown()) {
            Toast::show(self, failureMessage(std::current_exception()), {.kind = ToastKind::error});
        }
        co_return;
    }
    // Ends without a message when the user picked nothing, and also when the dialog was closed in
    // the meantime.
    if (!picked || !self || !self->_shown()) co_return;
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    const PickedImage image = *picked;
    auto running = run(
        [self, api, id, image](QString token) -> QCoro::Task<void> {
            // The order is fixed: the upload returns the url that the channel is then given. If
            // the upload throws, the channel keeps its picture.
            const QString url = co_await api->uploadImage(token, QStringLiteral("channel_avatar"), image.bytes, image.name);
            const VoiceChannel updated = co_await api->setChannelImage(token, id, url);
            if (self) self->_setChannel(updated);
        },
        QStringLiteral("تصویر کانال عوض شد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

// Asks first and deletes after. The title is put together before the wait, and the callback is
// copied because the dialog is dismissed before it is called.
QCoro::Task<void> ChannelSettingsDialog::removeChannel() {
    const Callback onDeleted = _onDeleted;
    QPointer<ChannelSettingsDialog> self(this);
    const QString title = QStringLiteral("حذف کانال «") + _channel.name + QStringLiteral("»؟");
    auto asking = _dialogs.confirm(this, QStringLiteral("حذف کانال"),
                                   QStringLiteral("همهٔ روم‌ها و پیام‌ها برای همه پاک می‌شود و این کار برگشت ندارد."), title);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || !self->_shown()) co_return;
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    auto running = self->run([api, id](QString token) -> QCoro::Task<void> { co_await api->deleteChannel(token, id); },
                                       QStringLiteral("کانال حذف شد"));
    const bool ok = co_await std::move(running);
    // After a refusal the dialog stays open with its old content; run has already shown the
    // reason.
    if (!ok) co_return;
    // The dialog closes first; the home screen then hears of the deletion.
    if (self && self->_shown()) self->dismiss();
    if (onDeleted) co_await onDeleted();
}

// Does not go through run: loading neither locks the dialog nor shows a message. The section keeps
// its spinner until _setBans gets a list.
QCoro::Task<void> ChannelSettingsDialog::loadBans() {
    QPointer<ChannelSettingsDialog> self(this);
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    std::optional<QString> token;
    try {
        token = co_await _app.session().validAccessToken();
    } catch (...) {
        co_return;  // the ring stays, as without a token
    }
    // Tests both: the token may be missing, and the dialog may have closed during the wait.
    if (!token || !self) co_return;
    try {
        std::vector<VellUser> bans = co_await api->fetchBans(*token, id);
        if (self && self->_shown()) self->_setBans(std::move(bans));
    } catch (...) {
        // A refused load shows the empty list, without a message.
        if (self && self->_shown()) self->_setBans(std::vector<VellUser>{});
    }
}

QCoro::Task<void> ChannelSettingsDialog::addRoom() {
    if (_busy) co_return;
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    // No room is passed, which asks the editor for a new one.
    auto asking = _dialogs.roomEditor(this, std::nullopt);
    const std::optional<RoomChoice> choice = co_await std::move(asking);
    if (!choice || !self || !self->_shown()) co_return;
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    const RoomChoice c = *choice;
    auto running = self->run([self, api, id, c](QString token) -> QCoro::Task<void> {
        const ChannelRoom room = co_await api->createRoom(token, id, c.name, c.emoji, c.kind, c.isPrivate);
        if (!self) co_return;
        // Starts from the rooms as they are when the answer arrives, not from a copy made before
        // the request, so a change made in between is kept.
        std::vector<ChannelRoom> rooms = self->_rooms;
        rooms.push_back(room);
        self->_setRooms(std::move(rooms));
    });
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

QCoro::Task<void> ChannelSettingsDialog::editRoom(ChannelRoom room) {
    if (_busy) co_return;
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    auto asking = _dialogs.roomEditor(this, room);
    const std::optional<RoomChoice> choice = co_await std::move(asking);
    if (!choice || !self || !self->_shown()) co_return;
    ApiClient* api = &_app.api();
    const RoomChoice c = *choice;
    const QString roomId = room.id;
    auto running = self->run(
        [self, api, roomId, c](QString token) -> QCoro::Task<void> {
            const ChannelRoom updated = co_await api->updateRoom(token, roomId, c.name, c.emoji, c.kind, c.isPrivate);
            if (!self) co_return;
            std::vector<ChannelRoom> rooms = self->_rooms;
            // Matches by id, so the room is found even if its position has changed; if it is no
            // longer in the list, the list stays as it was.
            for (ChannelRoom& r : rooms) {
                if (r.id == roomId) r = updated;
            }
            self->_setRooms(std::move(rooms));
        },
        QStringLiteral("روم ذخیره شد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

QCoro::Task<void> ChannelSettingsDialog::deleteRoom(ChannelRoom room) {
    if (_busy) co_return;
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    auto asking = _dialogs.confirm(this, QStringLiteral("حذف روم"), QStringLiteral("پیام‌های این روم هم پاک می‌شود و برگشت ندارد."),
                                   QStringLiteral("حذف روم «") + room.name + QStringLiteral("»؟"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || !self->_shown()) co_return;
    ApiClient* api = &_app.api();
    const QString roomId = room.id;
    auto running = self->run(
        [self, api, roomId](QString token) -> QCoro::Task<void> {
            co_await api->deleteRoom(token, roomId);
            if (!self) co_return;
            std::vector<ChannelRoom> rooms;
            // Keeps each room but the deleted one, in their order. The list changes only after the
            // server call returned, so a refused deletion leaves the row in place.
            for (const ChannelRoom& r : self->_rooms) {
                if (r.id != roomId) rooms.push_back(r);
            }
            self->_setRooms(std::move(rooms));
        },
        QStringLiteral("روم حذف شد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

// Shows the new order at once and takes it back if the server does not accept it. Unlike the other
// actions it changes the list before run is called, so it needs the old order in `kept`.
QCoro::Task<void> ChannelSettingsDialog::reorder(int from, int to) {
    const int count = int(_rooms.size());
    // The erase and insert below need both positions inside the list; a drop on the same place
    // needs no request.
    if (from == to || from < 0 || to < 0 || from >= count || to >= count) co_return;
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    const std::vector<ChannelRoom> kept = _rooms;
    std::vector<ChannelRoom> moved = _rooms;
    const ChannelRoom room = moved[std::size_t(from)];
    moved.erase(moved.begin() + from);
    // `to` is the position in the finished list, counted after the removal. Moving 0 to 2 in A B C
    // D leaves B C D and then gives B C A D. The largest `to`, 3, equals the size after the
    // removal and appends.
    moved.insert(moved.begin() + to, room);
    // The request carries the ids of the whole list in their new order, not just the moved room.
    QStringList ids;
    for (const ChannelRoom& r : moved) ids << r.id;
    // The new order shows before the service answers.
    _setRooms(std::move(moved));
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    auto running = run([api, id, ids](QString token) -> QCoro::Task<void> { co_await api->reorderRooms(token, id, ids); });
    const bool ok = co_await std::move(running);
    if (ok) {
        if (onChanged) co_await onChanged();
        co_return;
    }
    // Refused, without a token or while another action ran: back to the order before.
    if (self && self->_shown()) self->_setRooms(kept);
}

QCoro::Task<void> ChannelSettingsDialog::unban(VellUser user) {
    const Callback onChanged = _onChanged;
    QPointer<ChannelSettingsDialog> self(this);
    ApiClient* api = &_app.api();
    const QString id = _channel.id;
    const QString userId = user.id;
    auto running = run(
        [self, api, id, userId](QString token) -> QCoro::Task<void> {
            co_await api->unbanMember(token, id, userId);
            // Without a loaded list there is nothing to shorten, and the section keeps its
            // spinner.
            if (!self || !self->_bans) co_return;
            std::vector<VellUser> left;
            for (const VellUser& u : *self->_bans) {
                if (u.id != userId) left.push_back(u);
            }
            // Rebuilds the rows, and with the last user gone it shows the sentence for an empty
            // list.
            self->_setBans(std::move(left));
        },
        QStringLiteral("«") + user.name() + QStringLiteral("» از فهرست بن درآمد"));
    const bool ok = co_await std::move(running);
    if (ok && onChanged) co_await onChanged();
}

// Receives a click in the room list; the key is compared with the room ids. A key whose room has
// gone in the meantime is ignored.
void ChannelSettingsDialog::_onRoomArea(const QString& key, int area) {
    if (_busy) return;
    const auto it = std::find_if(_rooms.begin(), _rooms.end(), [&](const ChannelRoom& r) { return r.id == key; });
    if (it == _rooms.end()) return;
    // A copy, because the coroutines started below outlast this call and _rooms can be replaced
    // while they wait.
    const ChannelRoom room = *it;
    switch (area) {
    case SettingsRoomRows::access:
        // The access dialog gets the app and does its own work: opening it does not make this
        // dialog busy, and _onChanged is not called from here.
        spawn(_dialogs.roomAccess(this, _app, room), "channel settings: room access");
        break;
    case SettingsRoomRows::edit: spawn(editRoom(room), "channel settings: edit room"); break;
    case SettingsRoomRows::remove: spawn(deleteRoom(room), "channel settings: delete room"); break;
    default: break;
    }
}

// Returns no result of its own: what the user changed or deleted reaches the caller through the
// two callbacks, and the task ends when DialogFrame::ask does.
QCoro::Task<void> showChannelSettings(QWidget* context, VellApp& app, ChannelDetail detail,
                                      ChannelSettingsDialog::Callback onChanged, ChannelSettingsDialog::Callback onDeleted,
                                      ChannelSettingsDialogs dialogs) {
    auto* dialog = new ChannelSettingsDialog(app, std::move(detail), std::move(onChanged), std::move(onDeleted),
                                             std::move(dialogs));
    co_await DialogFrame::ask(context, dialog);
}

}  // namespace vell
