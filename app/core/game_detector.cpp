/*
 * Works out which game is running by matching executable paths against a table of file names and
 * then against the install folders of game libraries. A scan lists the processes on a worker
 * thread, resolves one title back in the coroutine and notifies listeners when the title differs
 * from the stored one. The timer, start() and setEnabled() all go through scan(), where _busy
 * keeps two scans from overlapping and _enabled decides whether one runs at all.
 */
#include "core/game_detector.h"

#include "platform/process_lister.h"

#include <QHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace vell {

namespace {

// Keys must be lower case, because gameFromPath() lowers the file name before the lookup and the
// hash compares exactly.
const QHash<QString, QString>& knownGames() {
    static const QHash<QString, QString> table = {
        {"valorant-win64-shipping.exe", "VALORANT"},
        {"league of legends.exe", "League of Legends"},
        {"cs2.exe", "Counter-Strike 2"},
        {"csgo.exe", "Counter-Strike: GO"},
        {"dota2.exe", "Dota 2"},
        {"fortniteclient-win64-shipping.exe", "Fortnite"},
        {"gta5.exe", "Grand Theft Auto V"},
        {"gta5_enhanced.exe", "Grand Theft Auto V"},
        {"rdr2.exe", "Red Dead Redemption 2"},
        {"r5apex.exe", "Apex Legends"},
        {"r5apex_dx12.exe", "Apex Legends"},
        {"overwatch.exe", "Overwatch 2"},
        {"rocketleague.exe", "Rocket League"},
        {"cod.exe", "Call of Duty"},
        {"modernwarfare.exe", "Call of Duty"},
        {"eldenring.exe", "Elden Ring"},
        {"witcher3.exe", "The Witcher 3"},
        {"cyberpunk2077.exe", "Cyberpunk 2077"},
        {"pubg-win64-shipping.exe", "PUBG"},
        {"tslgame.exe", "PUBG"},
        {"rainbowsix.exe", "Rainbow Six Siege"},
        {"rainbowsix_vulkan.exe", "Rainbow Six Siege"},
        {"minecraft.exe", "Minecraft"},
        {"minecraftlauncher.exe", "Minecraft"},
        {"genshinimpact.exe", "Genshin Impact"},
        {"wow.exe", "World of Warcraft"},
        {"diablo iv.exe", "Diablo IV"},
        {"fifa23.exe", "EA FC"},
        {"fc24.exe", "EA FC 24"},
        {"fc25.exe", "EA FC 25"},
        {"eurotrucksimulator2.exe", "Euro Truck Simulator 2"},
        {"eurotrucks2.exe", "Euro Truck Simulator 2"},
        {"robloxplayerbeta.exe", "Roblox"},
        {"warzone.exe", "Call of Duty: Warzone"},
        {"destiny2.exe", "Destiny 2"},
        {"hl2.exe", "Half-Life 2"},
        {"terraria.exe", "Terraria"},
        {"amongus.exe", "Among Us"},
        {"bf2042.exe", "Battlefield 2042"},
        {"thefinals.exe", "THE FINALS"},
        {"deadbydaylight-win64-shipping.exe", "Dead by Daylight"},
        {"helldivers2.exe", "Helldivers 2"},
    };
    return table;
}

// Game libraries' install folders, tried in this order.
const QStringList libraryMarkers = {
    "\\steamapps\\common\\", "\\epic games\\",          "\\gog galaxy\\games\\",
    "\\gog games\\",         "\\ubisoft game launcher\\games\\", "\\riot games\\",
};

// Crash reporters, installers, updaters, redistributables, embedded browsers, anti-cheat.
const QRegularExpression& helperExe() {
    // Matches anywhere in the file name, so "UnityCrashHandler64.exe" is caught by "crash". The
    // test runs before the table lookup, so a new fragment must not occur in the name of a listed
    // game.
    static const QRegularExpression pattern(
        "crash|redist|setup|install|unins|helper|anticheat|easyanticheat|battleye|beservice|eac|vc_redist|dxsetup|"
        "dotnet|ue4prereq|prereq|updater|bootstrap|cef|webhelper|touchup|cleanup",
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

QString prettifyGameFolder(const QString& folder) {
    // A run of underscores becomes one space, and trimming comes last to drop the spaces left by
    // underscores at either end.
    static const QRegularExpression underscores("_+");
    return QString(folder).replace(underscores, " ").trimmed();
}

std::optional<QString> gameFromPath(const QString& path) {
    const QString slashed = QString(path).replace('/', '\\');
    const QString lower = slashed.toLower();
    // Without a backslash lastIndexOf() gives -1, so mid(0) takes the whole string as the file
    // name.
    const QString file = lower.mid(lower.lastIndexOf('\\') + 1);
    if (helperExe().match(file).hasMatch()) return std::nullopt;
    if (const auto it = knownGames().constFind(file); it != knownGames().constEnd()) return *it;

    for (const QString& marker : libraryMarkers) {
        // For "D:/steamapps/common/Hades/Hades.exe" the text after the marker is
        // "Hades\Hades.exe"; the next backslash is at 5, so the folder and title are "Hades".
        const qsizetype at = lower.indexOf(marker);
        if (at < 0) continue;
        // Lower case keeps positions except for a few letters; then the folder's own case is lost.
        const QString& source = slashed.size() == lower.size() ? slashed : lower;
        const QString rest = source.mid(at + marker.size());
        const qsizetype slash = rest.indexOf('\\');
        // No further backslash (-1) means the executable lies directly in the library folder, and
        // 0 means an empty folder name. Neither gives a title, and later markers are not tried.
        if (slash <= 0) return std::nullopt;
        // A Riot folder gives no title by itself; games there are recognised through the table
        // above.
        if (marker.contains(QLatin1String("riot"))) return std::nullopt;
        const QString folder = rest.left(slash);
        if (marker.contains(QLatin1String("epic games")) && folder.toLower() == QLatin1String("launcher")) {
            return std::nullopt;
        }
        return prettifyGameFolder(folder);
    }
    return std::nullopt;
}

std::optional<QString> resolveGame(const QStringList& paths, const std::optional<QString>& foreground) {
    // A foreground program that is no known game does not end the search; the list is then tried
    // in its own order.
    if (foreground) {
        if (auto title = gameFromPath(*foreground)) return title;
    }
    for (const QString& path : paths) {
        if (auto title = gameFromPath(path)) return title;
    }
    return std::nullopt;
}

GameDetector::GameDetector(Clock& clock, ProcessLister& lister, QObject* parent)
    : Observable(parent), _clock(clock), _lister(lister) {}

GameDetector::~GameDetector() {
    // The worker calls the lister, which may go right after the detector.
    if (_worker.isRunning()) _worker.waitForFinished();
}

void GameDetector::setEnabled(bool enabled) {
    // The hub passes the setting on at every settings change; only turning it on scans.
    const bool turnedOn = enabled && !_enabled;
    _enabled = enabled;
    // Turning off clears the title at once but leaves the timer running; its ticks return early in
    // scan().
    if (!enabled) {
        if (_game) {
            _game.reset();
            notifyListeners();
        }
        return;
    }
    // If an older scan is still running, this one returns at _busy, and the older result counts
    // because _enabled is true again.
    if (turnedOn) spawn(scan(), "game scan");
}

void GameDetector::start() {
    _timer = _clock.periodic(interval, this, [this] { spawn(scan(), "game scan"); });
    spawn(scan(), "game scan");
}

// A scan already under way is not cancelled and can still change the title.
void GameDetector::stop() { _timer.cancel(); }

void GameDetector::dispose() {
    stop();
    Observable::dispose();
}

QCoro::Task<void> GameDetector::scan() {
    if (_busy || !_enabled || isDisposed()) co_return;
    _busy = true;
    // Taken before the wait, because the detector may be destroyed while the coroutine is
    // suspended. After resuming, no member may be touched until this has been checked.
    const auto alive = _life.watch();
    ProcessLister* lister = &_lister;
    try {
        QFuture<ProcessScan> future = QtConcurrent::run([lister] { return lister->list(); });
        // Kept so that the destructor can wait for the worker.
        _worker = future;
        const ProcessScan result = co_await future;
        if (!alive) co_return;
        const auto title = resolveGame(result.paths, result.foreground);
        // A scan that was running when the detector was disabled must not bring a game back.
        if (_enabled && title != _game) {
            _game = title;
            notifyListeners();
        }
    } catch (...) {
        // A failed scan leaves the current game as it is.
    }
    // Reached after a failure too, since the exception is swallowed above; a flag left set would
    // block every later scan.
    if (alive) _busy = false;
}

}  // namespace vell
