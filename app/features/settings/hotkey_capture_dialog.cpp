/*
 * Records one hotkey in a modal dialog and hands it to the caller that awaits it. An event filter
 * on the application catches key and mouse events before the widgets do, turns them into virtual
 * keys and modifier bits and feeds them to the capture rules. A key event refreshes the box, and
 * the event that ends the capture also closes the dialog with the hotkey as its answer. From then
 * on the filter lets everything through, so the release of the recorded key is not taken for new
 * input.
 */
#include "features/settings/hotkey_capture_dialog.h"

#include "ui/column.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"

#include "platform/key_identity.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace vell {

const QString CaptureBox::waitingText = QStringLiteral("منتظر کلید…");
const QString HotkeyCaptureDialog::helpText =
    QStringLiteral("یک کلید، ترکیب (مثلاً Ctrl + M) یا یکی از دکمه‌های وسط/کناری ماوس را فشار بده.");

CaptureBox::CaptureBox(QWidget* parent) : QWidget(parent), _st(st::captureBox) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followPalette(this);
}

// An equal value is dropped, so a held key that repeats does not cause a repaint each time.
void CaptureBox::setShown(const std::optional<Hotkey>& hotkey) {
    if (_shown == hotkey) return;
    _shown = hotkey;
    update();
}

QString CaptureBox::text() const { return _shown ? _shown->label() : waitingText; }

// With the Fixed vertical policy the height is exact, 76 by default; the width, 4 * 76 = 304, is
// just a preference, as the box expands sideways.
QSize CaptureBox::sizeHint() const { return {int(_st.height * 4), int(_st.height)}; }

void CaptureBox::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the border (1.2 / 2 = 0.6) to
    // keep the whole stroke inside the widget.
    const double inset = _st.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor fill = palette.*_st.fill;
    // The style's alpha multiplies the role's own, so an opaque accent ends at 0.08 and a
    // translucent one fainter still.
    fill.setAlphaF(fill.alphaF() * _st.fillAlpha);
    QColor edge = palette.*_st.edge;
    edge.setAlphaF(edge.alphaF() * _st.edgeAlpha);
    p.setPen(QPen(edge, _st.borderWidth));
    p.setBrush(fill);
    p.drawRoundedRect(box, _st.radius, _st.radius);
    // A combination reads left to right in both directions; the waiting line is Persian.
    const QRectF text = box.adjusted(_st.padding, 0, -_st.padding, 0);
    if (_shown) {
        paintText(p, text, _shown->label(), _st.label(palette),
                  {.alignment = Qt::AlignCenter, .elide = true, .direction = Qt::LeftToRight});
    } else {
        paintText(p, text, waitingText, _st.waiting(palette),
                  {.alignment = Qt::AlignCenter, .elide = true, .direction = layoutDirection()});
    }
}

HotkeyCaptureDialog::HotkeyCaptureDialog(const QString& title, QWidget* parent)
    : DialogFrame(title, st::captureDialog, parent) {
    auto* body = new QWidget;
    _box = new CaptureBox;
    _box->setFocusPolicy(Qt::StrongFocus);
    auto* help = new TextBlock(helpText, st::captureHelp, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    column(body, {}, {_box, Gap{int(st::captureHelpGap)}, help});
    setBody(body);
    addCancelButton();
    // Every key of the window is the capture's, before any widget or shortcut sees it.
    qApp->installEventFilter(this);
}

// Runs before the members and the base are torn down, so no event sent during the teardown reaches
// this filter.
HotkeyCaptureDialog::~HotkeyCaptureDialog() { qApp->removeEventFilter(this); }

// An application filter sees a key event first on the native window object and then on the focused
// widget. Only widgets pass here, which keeps one press from counting twice and makes the cast
// valid.
bool HotkeyCaptureDialog::_ownsKeysOf(QObject* receiver) const {
    if (_ended || !isOpen() || !receiver->isWidgetType()) return false;
    return static_cast<QWidget*>(receiver)->window() == window();
}

// Takes the result of every key event, and of a mouse press that gave a hotkey. Without a hotkey
// it just updates the box and the capture goes on.
void HotkeyCaptureDialog::_finishWith(const std::optional<Hotkey>& hotkey) {
    _box->setShown(_capture.shown());
    if (!hotkey) return;
    // Set before finish(), so that events arriving while the dialog closes are no longer recorded.
    _ended = true;
    // The box shows the combination as the dialog closes.
    _box->repaint();
    finish(QVariant::fromValue(*hotkey));
}

bool HotkeyCaptureDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // Qt sends this ahead of a key press to ask whether the widget wants the key for itself.
    // Accepted, the key then arrives as an ordinary KeyPress, which the next case records.
    case QEvent::ShortcutOverride:
        if (!_ownsKeysOf(watched)) break;
        event->accept();  // no shortcut takes the key
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (!_ownsKeysOf(watched)) break;
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is tested first because repeated events also have the type KeyPress or
        // KeyRelease. Read as a plain release, one could end the capture of a modifier that is
        // still held.
        const HotkeyCapture::Phase phase = key->isAutoRepeat()                 ? HotkeyCapture::Phase::repeat
                                           : event->type() == QEvent::KeyPress ? HotkeyCapture::Phase::down
                                                                               : HotkeyCapture::Phase::up;
        _finishWith(_capture.key(phase, virtualKeyOf(keyIdentityOf(*key)), hotkeyModifierBits(key->modifiers())));
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    // Qt reports the second of two quick presses as a double click instead of a press, so both
    // types are needed to miss none.
    case QEvent::MouseButtonDblClick: {
        if (_ended || !isOpen() || !watched->isWidgetType()) break;
        auto* widget = static_cast<QWidget*>(watched);
        // Narrower than the test for keys: only presses on the dialog and its children count, and
        // a tap elsewhere in the window passes through.
        if (widget != this && !isAncestorOf(widget)) break;
        // Modifiers held meanwhile are not recorded for a mouse button.
        const std::optional<Hotkey> hotkey = _capture.mousePress(static_cast<QMouseEvent*>(event)->buttons());
        if (!hotkey) break;  // the primary and secondary buttons act on the dialog as usual
        _finishWith(hotkey);
        return true;
    }
    default: break;
    }
    return DialogFrame::eventFilter(watched, event);
}

QCoro::Task<std::optional<Hotkey>> showHotkeyCaptureDialog(QWidget* context, QString title) {
    auto* dialog = new HotkeyCaptureDialog(title);
    // Opening may already end in the dialog's deletion, so the focus step below goes through this
    // guarded pointer and not the raw one.
    const QPointer<HotkeyCaptureDialog> opened(dialog);
    // Built before the await: GCC 12 miscompiles a lambda holding a QPointer inside co_await.
    auto open = [context, dialog, opened](ModalHost::Done done) {
        DialogFrame::open(context, dialog, std::move(done));
        // The box takes the focus, not the first button.
        if (opened && opened->isOpen()) opened->box()->setFocus(Qt::OtherFocusReason);
    };
    QCoro::Task<std::optional<QVariant>> answer = awaitAnswer(std::move(open));
    const std::optional<QVariant> result = co_await std::move(answer);
    // No answer and an answer of another type both come back as no hotkey.
    if (!result || !result->canConvert<Hotkey>()) co_return std::nullopt;
    co_return result->value<Hotkey>();
}

}  // namespace vell
