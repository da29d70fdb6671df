#pragma once

#include "ui/image_view.h"
#include "ui/style_basics.h"
#include "ui/tween.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

class ApiClient;

// VellAvatar.
struct AvatarStyle {
    double frameExtra = 8;          // the view is a square of size + frameExtra
    double ringWidth = 2.5;         // along the square's edge
    double ringGap = 3;             // from the ring to the picture
    double letterScale = 0.42;      // the initial's size, of the diameter
    double letterWeight = 800;
    double dotScale = 0.3;          // the presence dot's diameter, of size
    double dotEdge = 2;
    double offlineAlpha = 0.7;      // of `offline`
    double glowAlpha = 0.55;        // of `ring`
    double glowBlur = 16;
    double glowSpread = 1;
    double decodeScale = 2;         // the picture is decoded at this many pixels per logical pixel of size
    PaletteRole ring = &LumvanePalette::success;        // highlight ring and its glow (a speaking participant)
    PaletteRole letter = &LumvanePalette::onAccent;     // the initial, on accentGradient
    PaletteRole online = &LumvanePalette::success;      // presence dot, online
    PaletteRole offline = &LumvanePalette::textMuted;   // presence dot, offline
    PaletteRole dotEdgeColor = &LumvanePalette::background2;
    Millis ringDuration{160};
};

namespace st {
inline const AvatarStyle avatar{};
}  // namespace st

// The letter an avatar shows for `name`: its first user-perceived character (a whole grapheme
// cluster, so an emoji or a letter with its marks stays whole), unchanged in case; "؟" for none.
QString avatarLetter(const QString& name);

// The letter tile: `letter` centred on a square of `diameter` filled with accentGradient.
void paintInitial(QPainter& painter, const QRectF& square, const QString& letter, const LumvanePalette& palette,
                  const AvatarStyle& style = st::avatar);

struct AvatarOptions {
    QString name;                      // source of the letter
    std::optional<QString> url{};      // as the service sends it, relative or absolute
    double size = 32;                  // nominal diameter
    std::optional<bool> online{};      // presence; none for no dot
    bool ring = false;                 // highlight ring with its glow
};

// A user's round picture in a square of size + 8: a ring along its edge and, 3 px inside it,
// the picture or, without one or when it fails to load, the letter tile; an optional presence
// dot in the bottom corner at the end side. A relative address is resolved once, against the
// API's base (ApiClient::resolveMediaUrl); nothing else of the client is used.
class VellAvatar : public QWidget {
    Q_OBJECT
public:
    VellAvatar(AvatarOptions options, const ApiClient& api, QWidget* parent = nullptr,
               const AvatarStyle& style = st::avatar);
    ~VellAvatar() override;

    QString letter() const { return _letter; }
    // The resolved address, none when there is none to load.
    const std::optional<QString>& resolvedUrl() const { return _url; }
    // The picture's holder: it shows the letter while loading and after a failure.
    ImageView* picture() const { return _picture; }
    bool showsPicture() const;
    std::optional<bool> online() const { return _options.online; }
    void setOnline(std::optional<bool> online);
    bool ring() const { return _options.ring; }
    // Animates the ring and its glow in or out.
    void setRing(bool ring);
    // 0 to 1: how far the ring is shown.
    double ringShown() const { return _ringShown.value(); }

    // Where the picture and the dot are, in the view's coordinates.
    QRectF pictureRect() const;
    std::optional<QRectF> dotRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Dot;
    void _place();

    const AvatarStyle& _st;
    AvatarOptions _options;
    QString _letter;
    std::optional<QString> _url;
    ImageViewStyle _pictureStyle;
    ImageView* _picture = nullptr;
    Dot* _dot = nullptr;
    Tween _ringShown;
};

}  // namespace vell
