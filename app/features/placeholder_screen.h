#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vell {

class GhostButton;
class Session;

// A plain stand-in for a screen that is not built yet: a glass card with the screen's title,
// a line on what it will hold, the signed-in user's name (followed live) and, when an action is
// given, a sign-out button that runs it once.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    static const QString signOutLabel;  // "خروج از حساب"

    PlaceholderScreen(QString title, QString description, Session* session,
                      std::function<QCoro::Task<void>()> signOut, QWidget* parent = nullptr);

    QString title() const { return _title; }
    QString description() const { return _description; }
    // "وارد شده با نام «…»", or empty when nobody is signed in.
    QString userLine() const;
    // None when the screen has no sign-out.
    GhostButton* signOutButton() const { return _signOut; }
    bool isSigningOut() const { return _signingOut; }

private:
    void _runSignOut();

    QString _title;
    QString _description;
    QPointer<Session> _session;
    std::function<QCoro::Task<void>()> _onSignOut;
    GhostButton* _signOut = nullptr;
    bool _signingOut = false;
};

}  // namespace vell
