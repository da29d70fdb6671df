#pragma once

#include "ui/animation.h"
#include "ui/network_image.h"
#include "ui/style_basics.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

// ImageView.
struct ImageViewStyle {
    double radius = 0;                                     // corners of the clip
    bool circle = false;                                   // clipped to the centred circle instead
    double inset = 0;                                      // the picture lies this far inside the view
    PaletteRole placeholder = &LumvanePalette::panel;      // fill while loading and after a failure
    PaletteRole failedMark = &LumvanePalette::textMuted;   // the picture mark after a failure, at failedMarkAlpha
    QString failedIcon = QStringLiteral("image");
    double failedMarkSize = 22;                            // at most; smaller in a small view
    double failedMarkAlpha = 0.6;
    Millis fadeIn{220};
};

namespace st {
inline const ImageViewStyle imageView{};
}  // namespace st

// A picture from the network through NetworkImages: a placeholder while it loads, a fade-in
// when it arrives, a failure look when it cannot be had (a bad, empty or refused address, an
// error, a picture that does not decode). It is decoded for the view's own size in device
// pixels, or at a width its owner fixes, and loads only once it is shown with a size.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };
    // Paints what stands in for the picture while it loads and after a failure.
    using Fallback = std::function<void(QPainter& painter, const QRectF& rect)>;

    explicit ImageView(const ImageViewStyle& style = st::imageView, QWidget* parent = nullptr);
    ~ImageView() override;

    // The picture's address; empty for none (the failure look at once).
    void setUrl(const QString& url);
    QString url() const { return _url; }
    // Covers the view (cut at the sides), or lies whole inside it.
    void setFit(NetworkImages::Fit fit);
    // Decodes at this width in pixels (the height follows the picture) instead of the view's size.
    void setDecodeWidth(std::optional<int> pixels);
    // Drawn instead of the style's placeholder and failure look.
    void setFallback(Fallback fallback);
    // Names all that the fallback paints but the palette: the view at rest then keeps it as a
    // picture. Without one it is painted on every repaint.
    void setFallbackKey(QByteArray key);

    State state() const { return _state; }
    // The decoded picture; null until loaded.
    const QImage& image() const { return _image; }
    // The box the picture was or is being decoded for, in pixels.
    QSize decodeSize() const { return _requested; }
    // 0 to 1 while the picture fades in.
    double shown() const { return _fade.value(); }

Q_SIGNALS:
    void stateChanged(vell::ImageView::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QSize _wantedDecodeSize() const;
    void _maybeLoad();
    QCoro::Task<void> _load(QString url, QSize fit, int attempt);
    void _setState(State state);
    void _paintFallback(QPainter& painter, const QRectF& rect) const;
    // The fallback and the picture shown at `shown` (0 to 1), cut to the view's shape.
    void _paintShown(QPainter& painter, double shown) const;

    const ImageViewStyle& _st;
    QString _url;
    NetworkImages::Fit _fit = NetworkImages::Fit::cover;
    std::optional<int> _decodeWidth;
    Fallback _fallback;
    QByteArray _fallbackKey;
    State _state = State::failed;
    QImage _image;
    QSize _requested;       // the decode box of the last load started, empty before any
    int _attempt = 0;       // a newer address or size drops the older load's result
    bool _waiting = false;  // a load runs now
    Animation _fade;
};

}  // namespace vell
