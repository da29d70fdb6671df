#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace vell {

// The native open-file dialog, behind an interface so tests can answer it.
class FileDialog {
public:
    // One group of file types, e.g. {"تصویر", {"jpg", "png"}}.
    struct TypeGroup {
        QString label;
        QStringList extensions;  // without dots
    };

    virtual ~FileDialog() = default;

    // The chosen file's path, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(TypeGroup types) = 0;

    // The dialog of this system (QFileDialog).
    static FileDialog& system();
};

}  // namespace vell
