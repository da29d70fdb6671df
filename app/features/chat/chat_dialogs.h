#pragma once

#include "core/image_picker.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

class AppTextArea;
class DialogFrame;
class RoundIconButton;
class ZoomView;

// "ارسال عکس", or "ارسال عکس برای " and the other side's name.
QString imagePreviewTitle(const std::optional<QString>& peerName);
// The PNG's size in whole kilobytes, in Persian digits: "۲۰۰۰ کیلوبایت".
QString imageSizeLabel(qint64 bytes);

// The picked image before it is sent: its size, the picture, an optional caption (Enter sends),
// cancel and send. The result is the caption as typed; none when closed any other way.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    ImagePreview(const PickedImage& image, QWidget* parent = nullptr);
    AppTextArea* caption() const { return _caption; }
    QString sizeText() const { return _size; }
    const QImage& picture() const { return _picture; }

Q_SIGNALS:
    void submitted(const QString& caption);

private:
    AppTextArea* _caption = nullptr;
    QString _size;
    QImage _picture;
};

DialogFrame* makeImagePreviewDialog(const PickedImage& image, const std::optional<QString>& peerName);
QCoro::Task<std::optional<QString>> showImagePreview(QWidget* context, PickedImage image,
                                                      std::optional<QString> peerName);

// The full-window picture: zoom with the wheel, pan by dragging; a click that neither zoomed nor
// panned, the close button or Escape closes it.
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    explicit ImageViewer(QString url, QWidget* parent = nullptr);
    ZoomView* zoom() const { return _zoom; }
    RoundIconButton* closeButton() const { return _close; }
    QString hint() const;
    // As large as the window lets it be.
    QSize sizeHint() const override { return {1 << 20, 1 << 20}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> _load();
    void _place();

    QString _url;
    bool _loading = false;
    ZoomView* _zoom = nullptr;
    RoundIconButton* _close = nullptr;
    QWidget* _hint = nullptr;
};

// Opens the viewer over the window; returns at once.
void openImageViewer(QWidget* context, const QString& url);

}  // namespace vell
