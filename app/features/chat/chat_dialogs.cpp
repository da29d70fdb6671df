/*
 * Shows a picked image with a caption field before it is sent, and a received image across the
 * whole window. showImagePreview opens the dialog built by makeImagePreviewDialog and waits for
 * it. The caption field and the send button both finish the frame with the caption, while a close
 * without a result gives none. The viewer is opened without waiting: it starts its load when it is
 * shown, hands the picture to its zoom view, and closes by asking the modal host that contains it.
 */
#include "features/chat/chat_dialogs.h"

#include "core/palette.h"
#include "core/text.h"
#include "features/chat/chat_styles.h"
#include "ui/dialog_frame.h"
#include "ui/modal_host.h"
#include "ui/network_image.h"
#include "ui/palette_scope.h"
#include "ui/round_icon_button.h"
#include "ui/text_area.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/zoom_view.h"

#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace vell {

namespace {

// The picked picture, contained in its box on a dark backing with rounded corners.
class PreviewPicture : public QWidget {
public:
    PreviewPicture(QImage image, QWidget* parent) : QWidget(parent), _image(std::move(image)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // Follows the picture's proportions up to the style's height limit: a 1000 by 500 picture at
    // width 400 asks for 200. A picture that could not be decoded has no proportions, so it gets
    // half the limit, which also avoids dividing by a zero width.
    int heightForWidth(int width) const override {
        if (_image.isNull() || _image.width() == 0) return int(st::chatImage.previewHeight) / 2;
        return int(std::min(st::chatImage.previewHeight, double(width) * _image.height() / _image.width()));
    }
    QSize sizeHint() const override { return {int(st::chatImage.previewMaxWidth), heightForWidth(int(st::chatImage.previewMaxWidth))}; }
    // A zero minimum lets the layout shrink the picture below its preferred size; paintEvent then
    // scales to whatever is left.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(rect()), st::chatImage.previewRadius, st::chatImage.previewRadius);
        // The backing goes down before the null check, so an undecodable picture still shows as an
        // empty rounded box.
        p.fillPath(frame, st::chatImage.previewBacking);
        if (_image.isNull()) return;
        // Scaled against the widget's real size, which the layout may have made different from
        // heightForWidth, so the whole picture stays visible and the backing fills the rest.
        const QSizeF size = QSizeF(_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        const QRectF target(QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2), size);
        // A picture that fills the box would otherwise paint square corners over the rounded
        // backing.
        p.setClipPath(frame);
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

// Derived once, on the first call, and shared by each later preview.
const DialogFrameStyle& previewStyle() {
    static const DialogFrameStyle style = derive(st::smallDialog, [](DialogFrameStyle& s) {
        // The side padding is taken off the width: with a limit of 500 and 20 of padding on each
        // side, the width becomes 460.
        s.width = st::chatImage.previewMaxWidth - s.padding.left() - s.padding.right();
        s.borderWidth = 1;
        const int inset = int(st::chatImage.previewInset);
        s.modal.inset = QMargins(inset, inset, inset, inset);
        s.modal.barrier = QColor::fromRgbF(0, 0, 0, float(st::chatImage.previewBarrierAlpha));
    });
    return style;
}

}  // namespace

// An empty name counts as no name, so the title never ends in a dangling "for".
QString imagePreviewTitle(const std::optional<QString>& peerName) {
    if (peerName && !peerName->isEmpty()) return QStringLiteral("ارسال عکس برای ") + *peerName;
    return QStringLiteral("ارسال عکس");
}

// Rounds to the nearest kilobyte of 1024 bytes, halves upward: 1536 bytes read as 2, and anything
// under 512 bytes reads as 0.
QString imageSizeLabel(qint64 bytes) {
    return toPersianDigits(qint64(std::llround(double(bytes) / 1024.0))) + QStringLiteral(" کیلوبایت");
}

// The label measures the encoded bytes that will be sent, not the decoded picture. When decoding
// fails the picture stays null, and the label and caption still work.
ImagePreview::ImagePreview(const PickedImage& image, QWidget* parent)
    : QWidget(parent), _size(imageSizeLabel(image.bytes.size())) {
    _picture.loadFromData(image.bytes);
    const ChatImageStyle& st = st::chatImage;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(st.previewGap));
    column->addWidget(new TextBlock(
        _size, [st](const LumvanePalette& p) { return appTextStyle(st.previewSizeSize, {.color = p.textMuted}); },
        {.alignment = Qt::AlignLeading | Qt::AlignVCenter}, this));
    column->addWidget(new PreviewPicture(_picture, this));
    // The callback reads the caption member when Enter is pressed, by which time it has been
    // assigned.
    _caption = new AppTextArea({.hint = QStringLiteral("کپشن (اختیاری)…"),
                                .minLines = 1,
                                .maxLines = st.captionLines,
                                .maxLength = st.captionLength,
                                .showCounter = false,
                                .onSubmit = [this] { Q_EMIT submitted(_caption->text()); }},
                               this);
    column->addWidget(_caption);
}

// Builds the dialog without showing it. The signal's caption argument is ignored, because submit
// reads the field itself and so serves Enter and the button alike.
DialogFrame* makeImagePreviewDialog(const PickedImage& image, const std::optional<QString>& peerName) {
    auto* frame = new DialogFrame(imagePreviewTitle(peerName), previewStyle());
    auto* preview = new ImagePreview(image);
    frame->setBody(preview);
    // The guard turns null when the frame is destroyed, so a late submit does nothing.
    QPointer<DialogFrame> guard(frame);
    const auto submit = [guard, preview] {
        if (guard) guard->finish(preview->caption()->text());
    };
    QObject::connect(preview, &ImagePreview::submitted, frame, submit);
    frame->addCancelButton();
    frame->addButton(QStringLiteral("ارسال"), st::dialogFilledButton, submit);
    return frame;
}

// The image and name are taken by value, so the coroutine keeps its own copies while it is
// suspended.
QCoro::Task<std::optional<QString>> showImagePreview(QWidget* context, PickedImage image,
                                                      std::optional<QString> peerName) {
    DialogFrame* frame = makeImagePreviewDialog(image, peerName);
    QPointer<AppTextArea> caption = static_cast<ImagePreview*>(frame->body())->caption();
    // The task starts running here and is awaited only below. That leaves room to move the focus
    // to the caption while the dialog is open; awaiting at once would put it off until the dialog
    // had closed.
    QCoro::Task<std::optional<QVariant>> asking = DialogFrame::ask(context, frame);
    if (caption) caption->input()->setFocus(Qt::OtherFocusReason);
    const std::optional<QVariant> result = co_await std::move(asking);
    // No result means the dialog was closed, whereas an empty string means send without a caption,
    // so callers must not treat the two alike.
    if (!result) co_return std::nullopt;
    co_return result->toString();
}

ImageViewer::ImageViewer(QString url, QWidget* parent) : QWidget(parent), _url(std::move(url)) {
    const ChatImageStyle& st = st::chatImage;
    _zoom = new ZoomView(st::zoomView, this);
    _close = new RoundIconButton({.icon = QStringLiteral("close"),
                                  .onTap = [this] {
                                      // The host is looked up at the tap, since the viewer is put
                                      // into one only after its construction.
                                      if (ModalHost* host = ModalHost::containing(this)) host->dismiss();
                                  },
                                  .tooltip = QStringLiteral("بستن"),
                                  .size = st.viewerClose},
                                 this);
    _hint = new TextBlock(
        QStringLiteral("با چرخ ماوس زوم کن"),
        [st](const LumvanePalette&) {
            return appTextStyle(st.viewerHintSize, {.color = QColor::fromRgbF(1, 1, 1, float(st.viewerHintAlpha))});
        },
        {.alignment = Qt::AlignCenter}, this);
    connect(_zoom, &ZoomView::clicked, this, [this] {
        if (ModalHost* host = ModalHost::containing(this)) host->dismiss();
    });
}

// The header keeps the hint as a plain QWidget; the constructor makes it a TextBlock, which the
// cast depends on.
QString ImageViewer::hint() const { return static_cast<TextBlock*>(_hint)->text(); }

void ImageViewer::resizeEvent(QResizeEvent*) { _place(); }

// The loading flag is never cleared, so a viewer asks for its picture once, and being hidden and
// shown again starts no second load, even after a failure.
void ImageViewer::showEvent(QShowEvent*) {
    _place();
    if (!_loading && _zoom->image().isNull()) {
        _loading = true;
        spawn(_load(), "chat image viewer");
    }
}

// Places the children by hand because they overlap: the zoom view fills the widget, with the
// button and hint on top of it. The button keeps to the right edge in either layout direction:
// with width 1000, a margin of 20 and a size of 40, it starts at 940.
void ImageViewer::_place() {
    const ChatImageStyle& st = st::chatImage;
    _zoom->setGeometry(rect());
    const int close = int(st.viewerClose);
    const int margin = int(st.viewerCloseMargin);
    _close->setGeometry(width() - margin - close, margin, close, close);
    const int hintHeight = _hint->sizeHint().height();
    _hint->setGeometry(0, height() - int(st.viewerHintMargin) - hintHeight, width(), hintHeight);
    // Keeps the button above the zoom view, which would otherwise take its clicks.
    _close->raise();
}

// The viewer can be closed while the load runs, so the guarded pointer is checked before a member
// is touched. A failed load leaves the zoom view empty, with the close button still working.
QCoro::Task<void> ImageViewer::_load() {
    QPointer<ImageViewer> self(this);
    const QUrl url(_url);
    QCoro::Task<std::optional<QImage>> loading =
        NetworkImages::shared().load(url, QSize(NetworkImages::maxSide, NetworkImages::maxSide));
    const std::optional<QImage> image = co_await std::move(loading);
    if (!self) co_return;
    if (image) _zoom->setImage(*image);
}

// The viewer is made without a parent and handed to the modal host; its load begins with its show
// event.
void openImageViewer(QWidget* context, const QString& url) {
    auto* viewer = new ImageViewer(url);
    ModalOptions options;
    options.barrier = QColor::fromRgbF(0, 0, 0, float(st::chatImage.viewerBarrierAlpha));
    ModalHost::open(context, viewer, {}, options);
}

}  // namespace vell
