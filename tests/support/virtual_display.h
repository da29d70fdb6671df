#pragma once

// A private Xvfb display for the length of one test. Xvfb picks a free display number itself
// and reports it once it accepts clients, so parallel tests never race for one.

#include <QByteArray>
#include <QProcess>
#include <QSize>

namespace vell::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(QSize size = {320, 240});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return !_name.isEmpty(); }
    // ":<n>", for XOpenDisplay or DISPLAY.
    const QByteArray& name() const { return _name; }

private:
    QProcess _process;
    QByteArray _name;
};

}  // namespace vell::test
