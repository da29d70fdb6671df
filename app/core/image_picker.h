#pragma once

#include "platform/file_dialog.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoroTask>

#include <optional>

class QImageReader;

namespace vell {

// A picture ready to upload: PNG bytes and a name ending in ".png".
struct PickedImage {
    QByteArray bytes;
    QString name;
};

struct ImageLimits {
    qint64 maxBytes = 2'097'152;  // of the PNG produced
    int maxSide = 768;            // longer side, in pixels
    // Pictures whose header claims more pixels are refused before decoding, with their own
    // text, so a small file cannot make the decoder allocate gigabytes. 128 MP takes a 108 MP
    // phone photo (12000 x 9000) and stays within 512 MiB at four bytes a pixel.
    qint64 maxPixels = 128ll * 1000 * 1000;
};

// What the chat panel picks for images sent in chat.
inline constexpr ImageLimits chatImageLimits{6'291'456, 1600};

// Files above this are refused before anything is decoded.
inline constexpr qint64 maxImageFileBytes = 26'214'400;

// Lets the user choose a picture and turns it into a PNG that fits the limits. None when
// the dialog was cancelled; refusals are ApiExceptions with a Persian message and no status.
// The file is read and re-encoded on a worker thread, so the window stays responsive; the
// caller checks that it is still alive when this returns.
QCoro::Task<std::optional<PickedImage>> pickImage(ImageLimits limits = {}, FileDialog& dialog = FileDialog::system());

// The part of pickImage after the dialog, on a worker thread: reads, checks, scales and
// re-encodes one file. Fails as prepareImageFile does.
QCoro::Task<PickedImage> prepareImageFileInBackground(QString path, ImageLimits limits = {});

// The same on the calling thread.
PickedImage prepareImageFile(const QString& path, ImageLimits limits = {});

// Decodes what `reader` holds with `megabytes` as this reader's own allocation limit: a null
// image when the header's size and format need more, or when the header gives no size.
// Qt's process-wide limit is raised only while a reader that needs more than it decodes.
QImage readImageWithin(QImageReader& reader, int megabytes);

// The size a picture of w x h is scaled to so that its longer side fits maxSide (never enlarged).
QSize scaledImageSize(QSize natural, int maxSide);

}  // namespace vell
