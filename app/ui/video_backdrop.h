#pragma once

#include "ui/backdrop.h"

#include <QImage>
#include <QString>

class QMovie;

namespace vell {

// The background of video palettes: the palette's background, the moving image scaled to
// cover the window, a veil and a vignette of the background colour. The image animates only
// while the application is in the foreground; an image that fails to load shows nothing.
class VideoBackdrop : public Backdrop {
    Q_OBJECT
public:
    // `asset` is the palette's asset path ("assets/themes/knight.webp"), looked up in the
    // bundled resources.
    explicit VideoBackdrop(const QString& asset, QWidget* parent = nullptr);
    ~VideoBackdrop() override;

    void setAsset(const QString& asset);
    QString asset() const { return _asset; }
    bool isPaused() const { return _paused; }
    bool hasImage() const { return !_image.isNull(); }
    void setApplicationState(Qt::ApplicationState state);

protected:
    QRegion renderFrame(QImage& target, const QRegion& area) override;

private:
    QString _asset;
    QMovie* _movie = nullptr;
    QImage _image;  // the last frame shown; kept while a new asset loads
    QImage _veil;   // the veil and vignette for the current size and palette
    quint64 _veilSerial = 0;
    bool _paused = false;
};

}  // namespace vell
