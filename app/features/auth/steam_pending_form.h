#pragma once

#include "features/auth/sign_in_form.h"

#include <QImage>

namespace vell {

// A round picture with a gradient ring; the first character of the name when there is no picture.
class SteamAvatar : public QWidget {
    Q_OBJECT
public:
    SteamAvatar(std::optional<QString> url, QString name, double size = 64, QWidget* parent = nullptr);
    bool hasImage() const { return !_image.isNull(); }
    // The character shown without a picture: the first user-perceived character of the name.
    QString initial() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _load(QUrl url);

    QString _name;
    double _size;
    QImage _image;
    LifeToken _life;
};

// A Steam account that has no account of the service yet: make a new account for it (by a mobile
// number and a code) or link it to an existing one after signing in.
class SteamPendingForm : public SignInForm {
    Q_OBJECT
public:
    struct Actions {
        OnTokens onTokens;
        std::function<void()> onLinkExisting;
        std::function<void()> onCancel;
    };

    SteamPendingForm(ApiClient& api, QString code, std::optional<SteamPending> pending, Actions actions,
                     Clock& clock = Clock::system(), QWidget* parent = nullptr);

    QString shownName() const { return _name; }
    SteamAvatar* avatar() const { return _avatar; }
    void chooseNew();
    QCoro::Task<void> registerAccount();

protected:
    void showStep() override;

private:
    QWidget* _chooseStep();
    QWidget* _otpStep();

    QString _code;
    QString _name;
    Actions _actions;
    SteamAvatar* _avatar;
    bool _wantsNew = false;
};

}  // namespace vell
