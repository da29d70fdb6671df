#pragma once

#include <QUrl>

namespace vell {

// Opens addresses in the system's external browser; an interface so tests can watch it.
class Browser {
public:
    virtual ~Browser() = default;
    // False when no browser could be started for the address.
    virtual bool openUrl(const QUrl& url) = 0;

    // QDesktopServices.
    static Browser& system();
};

}  // namespace vell
