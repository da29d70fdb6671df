/*
 * Shows a media track's newest frame, letter-boxed inside a widget. The track's signal only marks
 * the view dirty and asks for a repaint; paintEvent() then fetches the picture itself with
 * lastFrame(). A track swap moves the signal connection along with the shared reference.
 */
#include "ui/video_view.h"

#include <QPainter>
#include <QPainterPath>

namespace vell {

QRectF letterBox(QSize frame, const QRectF& box) {
    if (frame.isEmpty() || box.isEmpty()) return {};
    // The smaller ratio keeps the whole frame inside: 1920 x 1080 in 800 x 800 takes 0.417 and
    // becomes 800 x 450, with 175 left free above and below.
    const double scale = std::min(box.width() / frame.width(), box.height() / frame.height());
    const QSizeF size(frame.width() * scale, frame.height() * scale);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

VideoView::VideoView(std::shared_ptr<media::VideoTrack> track, QWidget* parent, const VideoViewStyle& style)
    : QWidget(parent), _st(style) {
    setAttribute(Qt::WA_OpaquePaintEvent, _st.background.alpha() == 255);
    setTrack(std::move(track));
}

// Others may share the track and keep it alive, so the connection is cut before the members its
// handler touches are destroyed.
VideoView::~VideoView() { disconnect(_frames); }

void VideoView::setTrack(std::shared_ptr<media::VideoTrack> track) {
    if (track == _track) return;
    disconnect(_frames);
    _track = std::move(track);
    if (_track) _frames = connect(_track.get(), &media::VideoTrack::frame, this, [this] { _onFrame(); });
    update();
}

void VideoView::_onFrame() {
    ++_framesSeen;
    // Only the newest frame is drawn: frames that come before the next paint only mark it due.
    if (_dirty) return;
    _dirty = true;
    if (isVisible()) update();
}

void VideoView::paintEvent(QPaintEvent*) {
    // Cleared ahead of the early returns: if it stayed set after a paint without a picture,
    // _onFrame() would ask for no further repaint.
    _dirty = false;
    QPainter p(this);
    if (_st.clipRadius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _st.clipRadius, _st.clipRadius);
        p.setClipPath(clip);
    }
    if (_st.background.alpha() > 0) p.fillRect(rect(), _st.background);
    if (!_track) return;
    const QImage frame = _track->lastFrame();
    if (frame.isNull()) return;
    const QRectF target = letterBox(frame.size(), QRectF(rect()));
    if (target.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
    ++_framesPainted;
}

}  // namespace vell
