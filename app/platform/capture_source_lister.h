#pragma once

// The desktop-capture source lister: the screens and program windows a share may capture, with
// thumbnails. Ids are the form the media engine's screen capture takes ("screen:<n>",
// "window:<n>"). Reading the desktop and making thumbnails run off the UI thread.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <vector>

namespace vell {

struct CaptureSource {
    enum class Type { screen, window };
    QString id;
    QString name;
    Type type = Type::screen;
    QByteArray thumbnail;  // an encoded image (PNG); empty when none could be made
    bool operator==(const CaptureSource&) const = default;
};

class CaptureSourceLister {
public:
    virtual ~CaptureSourceLister() = default;
    // Screens first, then windows; thumbnails fitted into `thumbnail`. Throws std::runtime_error
    // when the desktop cannot be read.
    virtual QCoro::Task<std::vector<CaptureSource>> list(QSize thumbnail) = 0;

    // The platform's own lister (X11 on Linux, the Win32 desktop on Windows).
    static CaptureSourceLister& system();
};

}  // namespace vell
