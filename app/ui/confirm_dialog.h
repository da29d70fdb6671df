#pragma once

#include "ui/dialog_frame.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vell {

// What a confirmation asks. The message may be empty (a title alone says it all); `extra`, when
// given, is shown under the message and taken over by the dialog.
struct ConfirmRequest {
    QString actionLabel;
    QString message;
    QString title;
    QWidget* extra = nullptr;
    const DialogButtonStyle* actionStyle = &st::dialogDangerButton;
};

// The yes/no confirmation of a destructive action on the small dialog frame: the title, the
// message (13.5, line height 1.8, `textMuted`), "انصراف" and the action button, white on
// `danger`. Its result is true only for the action button.
class ConfirmDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit ConfirmDialog(ConfirmRequest request, QWidget* parent = nullptr);

    DialogButton* cancelButton() const { return _cancel; }
    DialogButton* actionButton() const { return _action; }

private:
    DialogButton* _cancel = nullptr;
    DialogButton* _action = nullptr;
};

// Opens the confirmation over `context`'s window and completes once it closes: true only when
// the action button was pressed; "انصراف", a tap on the barrier, Escape and a window that dies
// meanwhile all give false.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString actionLabel, QString message, QString title);
QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmRequest request);

}  // namespace vell
