/*
 * Shows Qt's open-file dialog and lets a coroutine await the answer. The dialog's signals feed one
 * Completion, which openFile() awaits while the event loop keeps running.
 */
#include "platform/file_dialog.h"

#include "base/tasks.h"

#include <QFileDialog>
#include <QPointer>

namespace vell {

namespace {

class QtFileDialog final : public FileDialog {
public:
    QCoro::Task<std::optional<QString>> openFile(TypeGroup types) override {
        QStringList patterns;
        for (const QString& extension : types.extensions) patterns << QStringLiteral("*.") + extension;
        // Builds Qt's filter syntax: the extensions jpg and png give the label followed by "(*.jpg
        // *.png)".
        const QString filter = types.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');

        // Opened without a nested event loop; the dialog reports once and is then deleted.
        QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QString(), filter);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setWindowModality(Qt::ApplicationModal);

        Completion<std::optional<QString>> chosen;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [chosen](const QString& path) mutable { chosen.setValue(path); });
        QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen]() mutable { chosen.setValue(std::nullopt); });
        // Covers a dialog destroyed without a choice or a rejection, which would otherwise leave
        // the coroutine waiting. It also fires after a normal close, because WA_DeleteOnClose
        // deletes the dialog.
        QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.setValue(std::nullopt); });
        // Returns at once, so the signals must be connected before it.
        dialog->open();
        co_return co_await chosen;
    }
};

}  // namespace

FileDialog& FileDialog::system() {
    static QtFileDialog dialog;
    return dialog;
}

}  // namespace vell
