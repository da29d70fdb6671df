#pragma once

#include "ui/avatar.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

class QPainter;

namespace vell {

class ApiClient;

// An avatar as a painted list's row draws it: the same frame, ring, picture or letter tile and
// presence dot as VellAvatar, without a widget per row.
struct PaintedAvatar {
    QString letter;                   // avatarLetter(name)
    const QImage* picture = nullptr;  // none: the letter tile
    double ring = 0;                  // how far the highlight ring and its glow are shown, 0 to 1
    std::optional<bool> online{};     // none: no presence dot
};

// Paints `avatar` into `frame`, the square of size + frameExtra; the dot sits in the bottom
// corner at the end side of `direction`.
void paintAvatar(QPainter& painter, const QRectF& frame, const PaintedAvatar& avatar, const LumvanePalette& palette,
                 Qt::LayoutDirection direction, const AvatarStyle& style = st::avatar);

// paintAvatar at rest (its ring off or shown whole) from a kept picture of `box` (the painter's
// coordinates: the frame, and whatever of the ring's glow shows); a ring gliding between the two
// is painted directly, each of its steps once. A row repainted on every frame of a moving
// backdrop then copies its avatar instead of filling the tile and clipping it to a circle again.
void drawAvatar(QPainter& painter, const QRectF& frame, const QRectF& box, const PaintedAvatar& avatar,
                const LumvanePalette& palette, Qt::LayoutDirection direction, const AvatarStyle& style = st::avatar);

// The pictures of a painted list's avatars of one size: each address is resolved against the
// API's base and loaded once, decoded at twice the size and cut to cover. `picture` is asked
// from paint code: it starts a load the first time and gives none until the picture is there
// (a failure stays none, so the letter tile shows); `loaded` then tells the owner to repaint.
class AvatarPictures : public QObject {
    Q_OBJECT
public:
    AvatarPictures(const ApiClient& api, double size, QObject* parent = nullptr,
                   const AvatarStyle& style = st::avatar);

    const QImage* picture(const std::optional<QString>& url) const;

Q_SIGNALS:
    void loaded(const QString& url);

private:
    const ApiClient& _api;
    QSize _decode;
    // Resolved address -> the picture; a null image while loading or after a failure.
    mutable QHash<QString, QImage> _pictures;
};

}  // namespace vell
