/*
 * Lets the user change the display name and profile photo and sign out from the settings. Both
 * edits end in ProfileBlock::_saveProfile, which fetches a token, awaits a supplied coroutine that
 * prepares the changes, sends them and stores the returned profile in the session. The session's
 * change signal leads back to _onProfile, which refreshes the photo and user name. One busy flag
 * covers both edits, so a photo and a name are not saved at the same time. The coroutines can
 * outlive their widget, so after a wait they reach it through a QPointer.
 */
#include "features/settings/account_section.h"

#include "ui/avatar.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/fields.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/progress.h"
#include "ui/text_block.h"

#include "core/image_picker.h"
#include "core/vell_app.h"

#include "base/tasks.h"

#include <QPainter>

#include <cmath>

namespace vell {

QString signedInLine(const std::optional<UserProfile>& profile) {
    if (!profile) return QStringLiteral("وارد شده‌ای");
    const QString name = profile->displayName ? *profile->displayName
                         : profile->username  ? *profile->username
                                              : QStringLiteral("حساب شما");
    return QStringLiteral("واردشده با ") + name;
}

namespace {

// Takes the names in the same order as signedInLine, but falls back to a question mark both
// without a profile and without a name in it.
QString photoName(const std::optional<UserProfile>& profile) {
    if (!profile) return QStringLiteral("؟");
    if (profile->displayName) return *profile->displayName;
    if (profile->username) return *profile->username;
    return QStringLiteral("؟");
}

// The camera badge over the photo; its icon gives way to the busy ring.
class PhotoBadge final : public QWidget {
public:
    PhotoBadge(const ProfileBlockStyle& style, QWidget* parent) : QWidget(parent), _st(style) {
        // Clicks on the badge pass through to the photo button underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followPalette(this);
    }
    // A plain field: whoever changes it must also call update(), as setBusy does.
    bool showsIcon = true;

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on the outline it draws, so the circle is inset by half the ring's
        // width: a ring 4 wide needs 2 on each side to stay inside the widget.
        const QRectF circle = QRectF(rect()).adjusted(_st.badgeRing / 2, _st.badgeRing / 2, -_st.badgeRing / 2, -_st.badgeRing / 2);
        // The style names a palette member, not a colour, so the colour is looked up at each
        // repaint.
        p.setPen(QPen(palette.*_st.badgeRingColor, _st.badgeRing));
        p.setBrush(palette.*_st.badgeFill);
        p.drawEllipse(circle);
        if (showsIcon) paintIcon(p, QRectF(rect()), QStringLiteral("photo_camera"), palette.*_st.badgeIcon, _st.badgeIconSize);
    }

private:
    const ProfileBlockStyle& _st;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ProfilePhoto

ProfilePhoto::ProfilePhoto(VellApp& app, QWidget* parent, const ProfileBlockStyle& style)
    : AbstractButton(parent), _app(app), _st(style) {
    setToolTip(QStringLiteral("عوض کردن عکس پروفایل"));
    _badge = new PhotoBadge(_st, this);
    _ring = new ProgressRing(_st.busy, this);
    _ring->setProgress(std::nullopt);
    _ring->hide();
    followPalette(this);
    // Comes last because it ends in _place(), which needs the badge and the ring to exist.
    setProfile(app.session().profile());
}

void ProfilePhoto::setProfile(const std::optional<UserProfile>& profile) {
    const QString name = photoName(profile);
    const std::optional<QString> url = profile ? profile->avatarUrl : std::nullopt;
    // The first call always builds an avatar; later ones do so only when the name or address
    // differs, so other session changes leave the picture alone.
    if (_avatar && name == _name && url == _url) return;
    _name = name;
    _url = url;
    // The avatar takes its name and address at construction: a new one for a new profile.
    delete _avatar;
    _avatar = new VellAvatar({.name = name, .url = url, .size = _st.avatarSize}, _app.api(), this);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until it is shown.
    _avatar->show();
    // A new child starts on top of its siblings; this puts the picture back beneath the badge and
    // the ring.
    _avatar->lower();
    _place();
    update();
}

void ProfilePhoto::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    _ring->setVisible(busy);
    // The cast holds because the constructor makes _badge a PhotoBadge and nothing replaces it;
    // the header can't name that type, which is local to this source.
    static_cast<PhotoBadge*>(_badge)->showsIcon = !busy;
    _badge->update();
}

QSize ProfilePhoto::sizeHint() const { return _avatar ? _avatar->sizeHint() : QSize(); }

void ProfilePhoto::resizeEvent(QResizeEvent*) { _place(); }

// Runs after each resize and each new avatar. The avatar gets its geometry first because the badge
// is placed from its picture rectangle, and the ring from the badge.
void ProfilePhoto::_place() {
    if (_avatar) _avatar->setGeometry(rect());
    // The badge sits on the picture's bottom end corner (bottom-left in right to left).
    const QRectF picture = _avatar ? _avatar->pictureRect() : QRectF(rect());
    // The badge passes the picture's edge by the ring's width: with the picture's right edge at
    // 72, a badge of 24 and a ring of 2, it spans 50 to 74.
    const QRectF badge(picture.right() - _st.badgeSize + _st.badgeRing, picture.bottom() - _st.badgeSize + _st.badgeRing,
                       _st.badgeSize, _st.badgeSize);
    const QRectF placed = mirrored(badge, width(), layoutDirection());
    _badge->setGeometry(placed.toAlignedRect());
    _badge->raise();
    const QSize ring = _ring->sizeHint();
    _ring->setGeometry(QRect(QPoint(int(placed.center().x() - ring.width() / 2.0), int(placed.center().y() - ring.height() / 2.0)), ring));
    // Raised after the badge, so the ring ends up on top of it.
    _ring->raise();
}

// Empty on purpose: the child widgets draw everything, and the base class's painting is left out.
void ProfilePhoto::paintEvent(QPaintEvent*) {}

// ---------------------------------------------------------------------------------------------
// ProfileBlock

ProfileBlock::ProfileBlock(VellApp& app, FileDialog* files, QWidget* parent, const ProfileBlockStyle& style)
    : QWidget(parent), _app(app), _files(files) {
    _photo = new ProfilePhoto(app);
    _photo->setClickedCallback([this] { spawn(changeAvatar(), "settings: change photo"); });
    const std::optional<UserProfile>& profile = app.session().profile();
    _name = new AppField({.label = QStringLiteral("نام نمایشی"),
                          .onSubmitted = [this](const QString&) { spawn(saveName(), "settings: save name"); },
                          .maxLength = style.nameMaxLength});
    _name->setText(profile && profile->displayName ? *profile->displayName : QString());
    // Set left to right so that the "@" stays in front of the name in a right-to-left layout.
    _userName = new TextBlock(QString(), style.userName, {.alignment = Qt::AlignLeading | Qt::AlignTop, .direction = Qt::LeftToRight});
    _save = new GhostButton(QStringLiteral("ذخیره نام"));
    // Also gives the save button its click action, so the photo and the button must exist by now.
    _setBusy(false);
    auto* fields = new QWidget;
    column(fields, {.gap = space::xxs}, {_name, _userName});
    row(this, {.gap = style.gap}, {Item{_photo, 0, Qt::AlignTop}, Item{fields, 1}, Item{_save, 0, Qt::AlignVCenter}});
    connect(&app.session(), &Observable::changed, this, &ProfileBlock::_onProfile);
    // The signal reports only later changes; this call fills in the current profile.
    _onProfile();
}

// Leaves the name field alone, so a session change does not overwrite what the user is typing.
void ProfileBlock::_onProfile() {
    const std::optional<UserProfile>& profile = _app.session().profile();
    _photo->setProfile(profile);
    const bool hasUserName = profile && profile->username;
    _userName->setText(hasUserName ? QStringLiteral("@") + *profile->username : QString());
    _userName->setVisible(hasUserName);
}

// False as well when a parent is hidden, so a save that finishes after the dialog was hidden
// raises no toast.
bool ProfileBlock::_shown() const { return isVisible(); }

void ProfileBlock::_setBusy(bool busy) {
    _busy = busy;
    _photo->setBusy(busy);
    if (busy) {
        // Takes away the button's action during a save. Submitting from the field does not pass
        // through here, so saveName tests the flag itself.
        _save->setClickedCallback({});
    } else {
        _save->setClickedCallback([this] { spawn(saveName(), "settings: save name"); });
    }
}

namespace {

QCoro::Task<ProfileChanges> nameChanges(QString name) { co_return ProfileChanges{.displayName = name}; }

// The photo is uploaded first; the profile then takes its address.
QCoro::Task<ProfileChanges> avatarChanges(ApiClient& api, QString token, PickedImage picked) {
    const QString url = co_await api.uploadImage(token, QStringLiteral("avatar"), picked.bytes, picked.name);
    co_return ProfileChanges{.avatarUrl = url};
}

}  // namespace

QCoro::Task<void> ProfileBlock::saveName() {
    const QString name = _name->text().trimmed();
    // A name made only of spaces is empty once trimmed, and nothing is sent.
    if (name.isEmpty() || _busy) co_return;
    // The token is ignored because a name needs no upload. The lambda only calls the coroutine,
    // which holds its own copy of the name.
    ChangesFor changes = [name](QString) { return nameChanges(name); };
    co_await _saveProfile(std::move(changes), QStringLiteral("نام نمایشی ذخیره شد"));
}

QCoro::Task<void> ProfileBlock::changeAvatar() {
    if (_busy) co_return;
    const QPointer<ProfileBlock> self(this);
    ApiClient& api = _app.api();
    std::optional<PickedImage> picked;
    try {
        FileDialog& dialog = _files ? *_files : FileDialog::system();
        picked = co_await pickImage(ImageLimits{}, dialog);
    } catch (const ApiException& e) {
        if (self && self->_shown()) Toast::show(self, e.message, {.kind = ToastKind::error});
        co_return;
    }
    // The picker can stay open for long: nothing may have been picked, the block may be gone or
    // hidden, or a name save may have started. `self` is tested before it is used.
    if (!picked || !self || !self->_shown() || self->_busy) co_return;
    ChangesFor changes = [&api, image = *picked](QString token) { return avatarChanges(api, std::move(token), image); };
    co_await _saveProfile(std::move(changes), QStringLiteral("عکس پروفایلت عوض شد"));
}

QCoro::Task<void> ProfileBlock::_saveProfile(ChangesFor changesFor, QString savedText) {
    const QPointer<ProfileBlock> self(this);
    // A local reference, so that the steps after a wait don't read a member of a block that may be
    // destroyed.
    VellApp& app = _app;
    _setBusy(true);
    std::exception_ptr failure;
    try {
        const std::optional<QString> token = co_await app.session().validAccessToken();
        // Without a token nothing is sent and no toast appears.
        if (token) {
            QCoro::Task<ProfileChanges> making = changesFor(*token);
            const ProfileChanges changes = co_await std::move(making);
            const UserProfile saved = co_await app.api().updateMe(*token, changes);
            // Done even if the block is gone, because the service has already accepted the change.
            app.session().setProfile(saved);
            if (self && self->_shown()) Toast::show(self, savedText, {.kind = ToastKind::success});
        }
    } catch (const ApiException& e) {
        if (self && self->_shown()) Toast::show(self, e.message, {.kind = ToastKind::error});
    } catch (...) {
        // Held back so that the busy state is dealt with first, then passed on to the caller.
        failure = std::current_exception();
    }
    if (self && self->_shown()) self->_setBusy(false);
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// AccountSection

AccountSection::AccountSection(VellApp& app, std::function<void()> onSignOut, Options options, QWidget* parent)
    : QWidget(parent), _app(app) {
    _profile = new ProfileBlock(app, options.files);
    _divider = new QWidget;
    // Only reserves a strip one pixel high; paintEvent fills it with the border colour.
    _divider->setFixedHeight(1);
    _signedIn = new TextBlock(signedInLine(app.session().profile()), st::muted);
    _signOut = new GhostButton(QStringLiteral("خروج از حساب"));
    _signOut->setIcon(QStringLiteral("logout"));
    _signOut->setClickedCallback([onSignOut = std::move(onSignOut)] {
        // The action may be empty, and calling an empty std::function would throw.
        if (onSignOut) onSignOut();
    });
    column(this, {.gap = space::l},
           {_profile, _divider, row({Item{_signedIn, 1, Qt::AlignVCenter}, Item{_signOut, 0, Qt::AlignVCenter}}, {.gap = space::m})});
    // The line follows the profile when the dialog's services notify, as the rest of the
    // dialog does.
    const auto refresh = [this] { _signedIn->setText(signedInLine(_app.session().profile())); };
    connect(&app.settings(), &Observable::changed, this, refresh);
    connect(&app.updater(), &Observable::changed, this, refresh);
    connect(&app.voice(), &Observable::changed, this, refresh);
    followPalette(this);
}

void AccountSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A child's geometry is given in its parent's coordinates, so it can be painted here directly.
    p.fillRect(_divider->geometry(), paletteOf(this).border);
}

}  // namespace vell
