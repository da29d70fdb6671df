#include "core/image_picker.h"

#include "core/api.h"

#include "support/run_task.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vell;

namespace {

// Answers the dialog with a fixed path, or as cancelled.
class ScriptedDialog final : public FileDialog {
public:
    QCoro::Task<std::optional<QString>> openFile(TypeGroup types) override {
        asked = types;
        co_return std::optional<QString>(answer);  // a copy: the member stays for the next call
    }
    std::optional<QString> answer;
    TypeGroup asked;
};

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return image;
}

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(type + data), crc.data());
    return out + crc;
}

// A valid PNG header claiming w x h, with hardly any pixel data behind it.
QByteArray headerOnlyPng(quint32 w, quint32 h) {
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray::fromHex("789c030000000001")) +
           chunk("IEND", {});
}

class ImagePickerTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString writeImage(const QString& name, const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format));
        return write(name, bytes);
    }
    static QSize sizeOf(const PickedImage& picked) {
        QImage image;
        EXPECT_TRUE(image.loadFromData(picked.bytes, "PNG"));
        return image.size();
    }
    static QString refusal(const QString& path, ImageLimits limits = {}) {
        try {
            prepareImageFile(path, limits);
        } catch (const ApiException& e) {
            EXPECT_FALSE(e.statusCode);
            return e.message;
        }
        return {};
    }

    QTemporaryDir dir;
};

const QString tooLarge = QStringLiteral("این عکس خیلی بزرگ است؛ عکسی کمتر از ۲۵ مگابایت انتخاب کن");
const QString unreadable = QStringLiteral("این عکس خوانده نشد؛ عکس دیگری امتحان کن");
const QString stillTooLarge = QStringLiteral("حجم عکس بعد از کوچک‌سازی هم زیاد است؛ عکس ساده‌تری انتخاب کن");
const QString tooManyPixels = QStringLiteral("ابعاد این عکس خیلی زیاد است؛ عکسی کمتر از ۱۲۸ مگاپیکسل انتخاب کن");

TEST_F(ImagePickerTest, ScalesTheLongerSideDownNeverUp) {
    struct Case {
        QSize natural;
        int maxSide;
        QSize expected;
    };
    const Case cases[] = {
        {{4000, 3000}, 768, {768, 576}},
        {{4000, 3000}, 1600, {1600, 1200}},
        {{3000, 4000}, 768, {576, 768}},
        {{500, 300}, 768, {500, 300}},
        {{10000, 1}, 768, {768, 1}},
        {{768, 768}, 768, {768, 768}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledImageSize(c.natural, c.maxSide), c.expected) << c.natural.width() << "x" << c.natural.height();
    }
    // And end to end, through the decoder and the PNG encoder.
    const QString photo = writeImage("photo.jpg", picture(4000, 3000), "JPG");
    EXPECT_EQ(sizeOf(prepareImageFile(photo)), QSize(768, 576));
    EXPECT_EQ(sizeOf(prepareImageFile(photo, chatImageLimits)), QSize(1600, 1200));
    EXPECT_EQ(sizeOf(prepareImageFile(writeImage("small.png", picture(500, 300), "PNG"))), QSize(500, 300));
    EXPECT_EQ(sizeOf(prepareImageFile(writeImage("line.png", picture(10000, 1), "PNG"))), QSize(768, 1));
}

TEST_F(ImagePickerTest, NamesEndInPng) {
    const QImage image = picture(20, 10);
    EXPECT_EQ(prepareImageFile(writeImage("holiday.photo.JPG", image, "JPG")).name, QStringLiteral("holiday.photo.png"));
    EXPECT_EQ(prepareImageFile(writeImage("nodot", image, "PNG")).name, QStringLiteral("nodot.png"));
    EXPECT_EQ(prepareImageFile(writeImage("عکس.webp", image, "PNG")).name, QStringLiteral("عکس.png"));
}

TEST_F(ImagePickerTest, SizeRefusals) {
    // Exactly 25 MiB is still decoded (trailing bytes after the PNG's end are ignored); one more is refused.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture(40, 30).save(&buffer, "PNG");
    }
    const QByteArray padded = png + QByteArray(maxImageFileBytes - png.size(), '\0');
    EXPECT_EQ(sizeOf(prepareImageFile(write("exact.png", padded))), QSize(40, 30));
    EXPECT_EQ(refusal(write("over.png", padded + '\0')), tooLarge);

    // Noise does not compress: the PNG stays above a small limit after scaling.
    QImage noise(300, 300, QImage::Format_ARGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random->generate());
    }
    EXPECT_EQ(refusal(writeImage("noise.png", noise, "PNG"), {100'000, 768}), stillTooLarge);

    EXPECT_EQ(refusal(write("text.png", "this is not a picture")), unreadable);
    EXPECT_EQ(refusal(write("empty.png", {})), unreadable);
}

TEST_F(ImagePickerTest, AHugeHeaderIsRefusedBeforeDecoding) {
    const QByteArray bomb = headerOnlyPng(100000, 100000);
    ASSERT_LT(bomb.size(), 100);
    {
        // The header really claims those dimensions.
        QBuffer buffer;
        buffer.setData(bomb);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_EQ(QImageReader(&buffer).size(), QSize(100000, 100000));
    }
    EXPECT_EQ(refusal(write("bomb.png", bomb)), tooManyPixels);
    EXPECT_EQ(refusal(write("wide.png", headerOnlyPng(16000, 8001))), tooManyPixels) << "just above 128 MP";

    // The pixel count is judged from the header, whatever the decoder would allow.
    const QString real = writeImage("real.png", picture(300, 200), "PNG");
    EXPECT_EQ(refusal(real, {2'097'152, 768, 300 * 200 - 1}), tooManyPixels);
    EXPECT_EQ(sizeOf(prepareImageFile(real, {2'097'152, 768, 300 * 200})), QSize(300, 200));
}

// A 108 MP phone photo (12000 x 9000) is taken and scaled down like any other, on a worker
// thread: the call returns to the event loop before the work is done.
TEST_F(ImagePickerTest, APhonePhotoIsScaledDownInTheBackground) {
    QString photo;
    {
        QImage image(12000, 9000, QImage::Format_Grayscale8);
        image.fill(140);
        photo = writeImage("phone.jpg", image, "JPG");
    }
    Completion<PickedImage> done;
    detail::feed(prepareImageFileInBackground(photo, chatImageLimits), done);
    EXPECT_FALSE(done.isDone());
    ASSERT_TRUE(test::waitUntil([&] { return done.isDone(); }, std::chrono::seconds(30)));
    EXPECT_EQ(sizeOf(test::runTask([](Completion<PickedImage> d) -> QCoro::Task<PickedImage> { co_return co_await d; }(done))),
              QSize(1600, 1200));

    // Refusals come back from the worker as they are.
    try {
        test::runTask(prepareImageFileInBackground(write("text.png", "not a picture")));
        ADD_FAILURE() << "no refusal";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message, unreadable);
    }
}

TEST_F(ImagePickerTest, TheDialogOffersPicturesAndMayBeCancelled) {
    ScriptedDialog dialog;
    EXPECT_FALSE(test::runTask(pickImage({}, dialog)));
    EXPECT_EQ(dialog.asked.label, QStringLiteral("تصویر"));
    EXPECT_EQ(dialog.asked.extensions, QStringList({"jpg", "jpeg", "png", "webp"}));

    dialog.answer = writeImage("chosen.png", picture(900, 450), "PNG");
    const auto picked = test::runTask(pickImage({}, dialog));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->name, QStringLiteral("chosen.png"));
    EXPECT_EQ(sizeOf(*picked), QSize(768, 384));

    // A file that cannot be read reaches the caller as it is, not as a picker refusal.
    dialog.answer = dir.filePath("missing.png");
    EXPECT_THROW(test::runTask(pickImage({}, dialog)), std::runtime_error);
}

}  // namespace

// The picker may decode up to 512 MiB, but only for its own reader: Qt's one limit for the
// process is as it was afterwards, and a reader with a smaller limit refuses the same picture.
TEST_F(ImagePickerTest, TheLargeDecodeLimitIsTheReadersOwn) {
    const int before = QImageReader::allocationLimit();
    QByteArray bytes;
    {
        // 8200 x 8200 at four bytes a pixel: just above Qt's usual 256 MiB.
        QImage image(8200, 8200, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG", 9));
    }
    EXPECT_EQ(sizeOf(prepareImageFile(write("big.png", bytes))), QSize(768, 768));
    EXPECT_EQ(QImageReader::allocationLimit(), before);

    const struct {
        int megabytes;
        bool decoded;
    } cases[] = {{64, false}, {256, false}, {270, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.megabytes);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_EQ(!readImageWithin(reader, c.megabytes).isNull(), c.decoded);
        EXPECT_EQ(QImageReader::allocationLimit(), before);
    }
}

