#pragma once

#include "ui/dialog_frame.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace vell {

class AppField;

// Asks for the name of a new channel: one field (at most 60 characters, with its counter),
// "انصراف" and "ساخت". Enter and "ساخت" end it with the field's text trimmed at both ends, which
// may be empty.
class CreateChannelDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int maxNameLength = 60;
    static const QString titleText;   // "ساخت کانال جدید"
    static const QString hintText;    // "نام کانال (مثلاً تیم من)"
    static const QString createLabel; // "ساخت"

    explicit CreateChannelDialog(QWidget* parent = nullptr);

    AppField* nameField() const { return _name; }
    DialogButton* createButton() const { return _create; }

private:
    void _submit();

    AppField* _name = nullptr;
    DialogButton* _create = nullptr;
};

// Opens the dialog over `context`'s window: the trimmed name, or none when it was closed
// without one (also when the window dies meanwhile).
QCoro::Task<std::optional<QString>> showCreateChannelDialog(QWidget* context);

}  // namespace vell
