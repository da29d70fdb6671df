#pragma once

#include "ui/abstract_button.h"
#include "ui/kit_styles.h"
#include "ui/modal_host.h"
#include "ui/tween.h"

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace vell {

class TextBlock;

// The buttons of a dialog's row: a text button (label only, a soft wash under the pointer) or a
// filled one. A fixed label color (white on danger) takes the place of the role when given.
struct DialogButtonStyle {
    double height = 40;
    double radius = 20;
    double padding = 24;           // inner spacing left and right
    double labelSize = 14;
    double labelWeight = 700;
    bool filled = false;
    PaletteRole fill = &LumvanePalette::accent;       // body of a filled button
    PaletteRole text = &LumvanePalette::accent;       // label
    std::optional<QColor> fixedText{};                // label in this color instead of `text`
    double overAlpha = 0.08;       // of the label color, washed over the body under the pointer
    double downAlpha = 0.14;       // the same while pressed
    double disabledOpacity = 0.45;
    PaletteRole focusRing = &LumvanePalette::accent;  // keyboard focus
    Millis hoverDuration{150};
    double busySize = 18;          // the progress ring shown instead of the label while busy
    double busyStroke = 2.2;
};

// A dialog title's leading mark: an icon, on a tinted circle when the circle's alpha is above 0.
struct TitleIconStyle {
    double size = 40;
    double iconSize = 20;
    PaletteRole circle = &LumvanePalette::accent;
    double circleAlpha = 0.16;
    PaletteRole icon = &LumvanePalette::accent;
    std::optional<QColor> fixedIcon{};  // the icon in this color instead of `icon`
};

// The card of a dialog: title, an optional close button, a scrolling body and the button row.
struct DialogFrameStyle {
    double width = 420;            // the body's width; the card adds its padding
    QMarginsF padding{24, 22, 24, 18};
    double radius = 28;
    double borderWidth = 0;        // an outline in `border` when above 0
    double titleSize = 16;
    double titleWeight = 800;
    double titleGap = 16;          // title to body
    double actionsGap = 22;        // body to button row
    double buttonGap = 8;          // between buttons
    double closeSize = 36;         // the close button's square; a round wash under the pointer
    double closeIconSize = 20;
    double closeOverAlpha = 0.08;  // of `closeIcon`
    double shadowAlpha = 0.35;
    double shadowBlur = 32;
    double shadowOffsetY = 12;
    double scrollBarWidth = 10;    // the body's scroll bar, at the card's edge
    double scrollThumbWidth = 4;
    QColor scrollThumb{128, 128, 128, 90};  // neutral grey reads on every palette
    bool closeButton = false;      // a close button at the title's end edge
    bool glass = false;            // a strong glass panel instead of the opaque card
    QSize maxSize{16777215, 16777215};  // the card, at most (large dialogs)
    PaletteRole title = &LumvanePalette::text;
    PaletteRole border = &LumvanePalette::border;
    PaletteRole closeIcon = &LumvanePalette::textMuted;
    PaletteRole focusRing = &LumvanePalette::accent;
    ModalOptions modal{};          // barrier color and the distance kept from the window's edges
};

namespace st {

inline const DialogButtonStyle dialogTextButton{};
inline const DialogButtonStyle dialogFilledButton = derive(dialogTextButton, [](DialogButtonStyle& s) {
    s.filled = true;
    s.text = &LumvanePalette::onAccent;
});
// The confirm button of a destructive action: white on `danger`.
inline const DialogButtonStyle dialogDangerButton = derive(dialogFilledButton, [](DialogButtonStyle& s) {
    s.fill = &LumvanePalette::danger;
    s.fixedText = QColor(Qt::white);
});

// Small dialogs: the opaque `solidSurface` card.
inline const DialogFrameStyle smallDialog = derive(DialogFrameStyle{}, [](DialogFrameStyle& s) {
    s.modal.inset = QMargins(40, 24, 40, 24);
});
// Large dialogs (settings, channel settings, discovery): a strong glass panel of a fixed
// maximum size with a close button.
inline const DialogFrameStyle largeDialog = derive(smallDialog, [](DialogFrameStyle& s) {
    s.width = 812;
    s.padding = QMarginsF(24, 22, 24, 22);
    s.radius = 26;
    s.titleSize = 20;
    s.titleWeight = 900;
    s.closeButton = true;
    s.glass = true;
    s.maxSize = QSize(860, 700);
    s.modal.inset = QMargins(24, 24, 24, 24);
});

}  // namespace st

// A button of a dialog's row, on the kit's clickable base.
class DialogButton : public AbstractButton {
    Q_OBJECT
public:
    DialogButton(const QString& label, const DialogButtonStyle& style, QWidget* parent = nullptr);

    QString label() const { return _label; }
    void setLabel(const QString& label);
    const DialogButtonStyle& style() const { return _st; }
    // While busy a turning ring takes the label's place; clicks still arrive (the owner's busy
    // flag decides, and usually disables the button too).
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DialogButtonStyle _st;
    QString _label;
    Tween _overShown;
    bool _busy = false;
    QWidget* _ring = nullptr;
};

// An icon for a dialog's title row (DialogFrame::setTitleLeading).
class TitleIcon : public QWidget {
    Q_OBJECT
public:
    TitleIcon(QString icon, const TitleIconStyle& style, QWidget* parent = nullptr);
    QString icon() const { return _icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    TitleIconStyle _st;
};

// The frame every dialog is built in. Over the modal host it is a card (opaque `solidSurface`,
// or a glass panel for large dialogs) centred over its barrier:
//   title ........................ [close]
//   body (scrolls when the window is too short)
//   [filled action] [انصراف]        (the row at the end edge; "انصراف" first in reading order)
// The dialog ends through finish(result) or dismiss() (no result); a tap on the barrier, Escape,
// the close button and the cancel button dismiss it. Whatever ends it first gives the one result,
// also when the window dies first.
class DialogFrame : public QWidget {
    Q_OBJECT
public:
    static const QString cancelLabel;  // "انصراف"

    explicit DialogFrame(const QString& title, const DialogFrameStyle& style = st::smallDialog, QWidget* parent = nullptr);
    ~DialogFrame() override;

    // Opens `frame` (taken over) over `context`'s window; `done` runs once when it closes.
    static ModalHost* open(QWidget* context, DialogFrame* frame, ModalHost::Done done = {});
    // The same, awaited: the result, or none when the dialog closed without one.
    static QCoro::Task<std::optional<QVariant>> ask(QWidget* context, DialogFrame* frame);

    QString title() const;
    void setTitle(const QString& title);
    // A widget before the title at its start edge (taken over), `gap` from it; the title row is
    // as tall as the taller of the two.
    void setTitleLeading(QWidget* widget, int gap);
    QWidget* titleLeading() const { return _leading; }
    // The body (taken over), shown at the style's width, scrolling when the card is too short.
    void setBody(QWidget* body);
    QWidget* body() const { return _body; }
    QScrollArea* scrollArea() const { return _scroll; }

    // Adds a button to the row after those already there: the cancel text button first, the
    // filled action last.
    DialogButton* addButton(const QString& label, const DialogButtonStyle& style, std::function<void()> onPressed);
    // "انصراف": dismisses the dialog.
    DialogButton* addCancelButton(const QString& label = cancelLabel);
    // The filled action, ending the dialog with `result`.
    DialogButton* addActionButton(const QString& label, QVariant result,
                                  const DialogButtonStyle& style = st::dialogFilledButton);
    const std::vector<DialogButton*>& buttons() const { return _buttons; }
    // The close button; none unless the style asks for one.
    AbstractButton* closeButton() const { return _close; }
    // A small widget (taken over) at the title's end, before the close button (a busy ring);
    // it takes room only while it is not hidden.
    void setTitleAccessory(QWidget* accessory);
    QWidget* titleAccessory() const { return _accessory; }

    // Ends the dialog with `result` / without one. Nothing happens once it has ended or before it
    // is open.
    void finish(QVariant result);
    void dismiss();
    bool isOpen() const;

    const DialogFrameStyle& style() const { return _st; }
    // The whole card with the body at its full height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int _titleHeight(int width) const;
    int _accessoryRoom() const;
    int _bodyHeight() const;
    int _buttonsHeight() const;
    int _innerWidth() const;
    void _layout();

    DialogFrameStyle _st;
    TextBlock* _title = nullptr;
    QPointer<QWidget> _leading;
    int _leadingGap = 0;
    AbstractButton* _close = nullptr;
    QPointer<QWidget> _accessory;
    QScrollArea* _scroll = nullptr;
    QWidget* _sheet = nullptr;  // inside the scroll area: the body with the gaps around it
    QVBoxLayout* _sheetLayout = nullptr;
    QPointer<QWidget> _body;
    std::vector<DialogButton*> _buttons;
};

}  // namespace vell
