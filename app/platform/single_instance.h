#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vell {

// Keeps a second copy of the client from running. The first instance holds the lock for its
// whole life; a later one asks it to bring its window forward and then ends.
//   Windows: the named mutex "CorvantineVellSingleInstance"; the running instance is found by
//   the title together with the client's own window class (a hidden stand-in window, since Qt
//   names the real window's class), shown and foregrounded, and emits activationRequested().
//   Linux: a lock file plus a local socket in the user's runtime folder; the later instance
//   sends "show" over the socket and the first one emits activationRequested().
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the lock; tests pass their own so they never meet a running client.
    explicit SingleInstance(QString key = defaultKey(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultKey();

    // True when this process is the only instance (also when the lock cannot be checked at
    // all); false after it has asked the running instance to show itself.
    bool ensureSingleInstance();

Q_SIGNALS:
    // A later instance asked this one to show its window.
    void activationRequested();

private:
    struct Impl;
    QString _key;
    std::unique_ptr<Impl> _impl;
};

}  // namespace vell
