/*
 * Puts a yes/no question on the shared dialog frame and turns the outcome into a bool. The
 * overload taking separate strings packs them into a ConfirmRequest and forwards to the other one,
 * which creates the dialog, hands it to DialogFrame::ask and waits for it to close. The action
 * button ends the dialog with true, while a dismissal leaves the result empty.
 */
#include "ui/confirm_dialog.h"

#include "ui/text_block.h"
#include "ui/text_style.h"

#include "core/palette.h"

#include <QVBoxLayout>

namespace vell {

ConfirmDialog::ConfirmDialog(ConfirmRequest request, QWidget* parent) : DialogFrame(request.title, st::smallDialog, parent) {
    // With neither a message nor an extra widget no body is set, so the frame leaves out the gap
    // under the title.
    if (!request.message.isEmpty() || request.extra) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        if (!request.message.isEmpty()) {
            column->addWidget(new TextBlock(request.message, [](const LumvanePalette& p) {
                return appTextStyle(13.5, {.color = p.textMuted, .height = 1.8});
            }));
        }
        if (request.extra) column->addWidget(request.extra);
        setBody(body);
    }
    _cancel = addCancelButton();
    // A null actionStyle falls back to the danger style. Cancel is added before the action because
    // the row keeps insertion order.
    _action = addActionButton(request.actionLabel, true, request.actionStyle ? *request.actionStyle : st::dialogDangerButton);
}

QCoro::Task<bool> showConfirmDialog(QWidget* context, QString actionLabel, QString message, QString title) {
    return showConfirmDialog(context, ConfirmRequest{.actionLabel = std::move(actionLabel), .message = std::move(message),
                                                     .title = std::move(title)});
}

QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmRequest request) {
    auto* dialog = new ConfirmDialog(std::move(request));
    const std::optional<QVariant> result = co_await DialogFrame::ask(context, dialog);
    // Only the action's own result counts; anything else closed it without one.
    co_return result.has_value() && result->typeId() == QMetaType::Bool && result->toBool();
}

}  // namespace vell
