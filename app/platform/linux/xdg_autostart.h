#pragma once

#include "platform/autostart.h"

#include <QString>
#include <QStringList>

namespace vell {

// The XDG autostart entry: <folder>/<name in lower case, blanks as dashes>.desktop.
class XdgAutostart final : public AutostartRegistrar {
public:
    // An empty folder means $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    explicit XdgAutostart(QString folder = {});

    void setEnabled(const QString& name, const QString& program, const QStringList& arguments, bool enabled) override;

    QString entryPath(const QString& name) const;
    // The Exec= value: every argument quoted as the Desktop Entry rules ask, so a path with
    // blanks, quotes, dollars or percent signs starts exactly that program.
    static QString execLine(const QString& program, const QStringList& arguments);

private:
    QString _folder;
};

}  // namespace vell
