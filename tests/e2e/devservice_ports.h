#pragma once

// Where the development service that the CTest fixture started is listening.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vell::test {

struct Ports {
    int rest = 0;
    int realtime = 0;
};

inline std::optional<Ports> devservicePorts() {
    QFile file(QStringLiteral(VELL_E2E_READY));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject ready = QJsonDocument::fromJson(file.readAll()).object();
    return Ports{ready.value("rest").toInt(), ready.value("realtime").toInt()};
}

}  // namespace vell::test
