#pragma once

#include "features/settings/settings_styles.h"

#include "ui/abstract_button.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

class AppField;
class FileDialog;
struct ProfileChanges;
class GhostButton;
class ProgressRing;
class TextBlock;
class VellApp;
class VellAvatar;
struct UserProfile;

// "وارد شده‌ای" without a profile, else "واردشده با " and the display name, the user name or
// "حساب شما" (a present but empty value is shown as it is).
QString signedInLine(const std::optional<UserProfile>& profile);

// The photo with its camera badge (a progress ring while busy); a tap changes it.
class ProfilePhoto : public AbstractButton {
    Q_OBJECT
public:
    ProfilePhoto(VellApp& app, QWidget* parent = nullptr, const ProfileBlockStyle& style = st::profileBlock);

    // Follows the session's profile.
    void setProfile(const std::optional<UserProfile>& profile);
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    VellAvatar* avatar() const { return _avatar; }
    ProgressRing* ring() const { return _ring; }
    // Whether the badge shows its camera icon (not while busy).
    bool badgeShowsCamera() const { return !_busy; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _place();

    VellApp& _app;
    const ProfileBlockStyle& _st;
    VellAvatar* _avatar = nullptr;
    QWidget* _badge = nullptr;
    ProgressRing* _ring = nullptr;
    QString _name;
    std::optional<QString> _url;
    bool _busy = false;
};

// The profile block: the photo, the display-name field with the user name under it, and
// "ذخیره نام". It follows the session; the name field keeps what it was given at first.
class ProfileBlock : public QWidget {
    Q_OBJECT
public:
    ProfileBlock(VellApp& app, FileDialog* files = nullptr, QWidget* parent = nullptr,
                 const ProfileBlockStyle& style = st::profileBlock);

    QCoro::Task<void> saveName();
    QCoro::Task<void> changeAvatar();

    bool isBusy() const { return _busy; }
    AppField* nameField() const { return _name; }
    GhostButton* saveButton() const { return _save; }
    ProfilePhoto* photo() const { return _photo; }
    TextBlock* userNameLine() const { return _userName; }

private:
    // Makes the changes to send, given a valid token (an upload may come first).
    using ChangesFor = std::function<QCoro::Task<ProfileChanges>(QString token)>;
    // One save: busy meanwhile; the returned profile kept and `savedText` toasted, or the
    // service's refusal toasted.
    QCoro::Task<void> _saveProfile(ChangesFor changesFor, QString savedText);
    void _setBusy(bool busy);
    void _onProfile();
    bool _shown() const;

    VellApp& _app;
    FileDialog* _files;
    ProfilePhoto* _photo = nullptr;
    AppField* _name = nullptr;
    TextBlock* _userName = nullptr;
    GhostButton* _save = nullptr;
    bool _busy = false;
};

// The account section: the profile block, a divider, the sign-in line and "خروج از حساب".
class AccountSection : public QWidget {
    Q_OBJECT
public:
    struct Options {
        FileDialog* files = nullptr;
    };
    AccountSection(VellApp& app, std::function<void()> onSignOut, Options options, QWidget* parent = nullptr);

    ProfileBlock* profile() const { return _profile; }
    TextBlock* signedInLabel() const { return _signedIn; }
    GhostButton* signOutButton() const { return _signOut; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VellApp& _app;
    ProfileBlock* _profile = nullptr;
    QWidget* _divider = nullptr;
    TextBlock* _signedIn = nullptr;
    GhostButton* _signOut = nullptr;
};

}  // namespace vell
