#pragma once

#include "base/clock.h"
#include "base/observable.h"
#include "base/tasks.h"

#include "platform/process_lister.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace vell {

class ProcessLister;

// The title of the game an executable belongs to: by its file name in a table of well-known
// games, else by the folder a game library installed it in; none for anything else.
std::optional<QString> gameFromPath(const QString& path);
// The foreground process's game first, else the first game in the list.
std::optional<QString> resolveGame(const QStringList& paths, const std::optional<QString>& foreground);
// "__My_Game__" -> "My Game".
QString prettifyGameFolder(const QString& folder);

// Finds the game the user plays every 20 s from the running processes (listed off the event
// loop) and notifies when its title changes.
class GameDetector : public Observable {
    Q_OBJECT
public:
    // `lister` is called on worker threads and must outlive the detector.
    GameDetector(Clock& clock, ProcessLister& lister, QObject* parent = nullptr);
    ~GameDetector() override;

    const std::optional<QString>& game() const { return _game; }
    bool enabled() const { return _enabled; }

    void setEnabled(bool enabled);
    void start();
    void stop();
    void dispose() override;
    QCoro::Task<void> scan();

    static constexpr Millis interval{20000};

private:
    Clock& _clock;
    ProcessLister& _lister;
    TimerHandle _timer;
    QFuture<ProcessScan> _worker;
    bool _busy = false;
    bool _enabled = true;
    std::optional<QString> _game;
    LifeToken _life;
};

}  // namespace vell
