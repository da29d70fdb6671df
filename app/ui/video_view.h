#pragma once

#include "ui/style_basics.h"

#include "platform/media/media_room.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace vell {

// VideoView.
struct VideoViewStyle {
    QColor background = QColor(Qt::transparent);
    double clipRadius = 0;          // the picture is clipped to the view's rounded corners  // behind the letter-boxed picture; transparent lets the owner's show
};

namespace st {
inline const VideoViewStyle videoView{};
}  // namespace st

// The rectangle a frame of `frame` size takes when fitted inside `box`, its aspect kept and centred.
QRectF letterBox(QSize frame, const QRectF& box);

// Live video of one track: each paint draws the track's newest frame, scaled once into the
// letter-boxed rectangle. Frames reach it already decoded (the engine converts them on its own
// threads); a burst of frames between two paints costs one repaint. The view holds a shared
// reference to its track, so the track lives at least as long as the view shows it.
class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(std::shared_ptr<media::VideoTrack> track = {}, QWidget* parent = nullptr,
                       const VideoViewStyle& style = st::videoView);
    ~VideoView() override;

    const std::shared_ptr<media::VideoTrack>& track() const { return _track; }
    void setTrack(std::shared_ptr<media::VideoTrack> track);
    // Frames that arrived and paints that drew one (for tests and benchmarks).
    int framesSeen() const { return _framesSeen; }
    int framesPainted() const { return _framesPainted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _onFrame();

    VideoViewStyle _st;
    std::shared_ptr<media::VideoTrack> _track;
    QMetaObject::Connection _frames;
    bool _dirty = false;
    int _framesSeen = 0;
    int _framesPainted = 0;
};

}  // namespace vell
