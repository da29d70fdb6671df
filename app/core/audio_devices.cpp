/*
 * Turns the device labels the system reports into a device class, a tidy name and advice on
 * microphone processing. A label is lowered and searched for keywords from an ordered table, and
 * the class found drives the recommendation: the output's class decides echo cancellation, the
 * microphone's class decides automatic gain. Persian notes explain the choices and quote the
 * tidied labels. Everything works on strings alone, and the only shared state is the constant
 * table and patterns, each built once.
 */
#include "core/audio_devices.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace vell {

namespace {

// Keywords must be written in lower case: the label is lowered before the search but the keywords
// are not, so "Yeti" here would never match.
struct ClassKeywords {
    AudioClass audioClass;
    std::vector<QString> keywords;
};

// The first group with a keyword in the label decides; the order settles labels that name
// two kinds (a Bluetooth headset, a laptop chip's HDMI output).
const std::vector<ClassKeywords>& classTable() {
    // A new keyword also has to suit its group's place: "Speakers (Realtek Audio)" stops at
    // "speaker" before the laptop group's "realtek" is tried.
    static const std::vector<ClassKeywords> table{
        {AudioClass::bluetooth,
         {"bluetooth", "airpods", "buds", "hands-free", "handsfree", "ag audio", QStringLiteral("بلوتوث")}},
        {AudioClass::headset,
         {"headset", "headphone", "earphone", "earbud", "earpods", "arctis", "cloud ii", "cloud alpha",
          "cloud stinger", "blackshark", "virtuoso", "kraken", "g pro x", "g435", "g733", "astro a", "jbl quantum",
          QStringLiteral("هدست"), QStringLiteral("هدفون")}},
        {AudioClass::studio,
         {"yeti", "rode", "seiren", "quadcast", "solocast", "at2020", "at2005", "shure", "samson", "fifine", "mv7",
          "nt-usb", "elgato wave", "scarlett", "focusrite", "audio interface", "podcaster", "condenser"}},
        {AudioClass::webcam,
         {"webcam", "web cam", "camera", "c920", "c922", "c270", "brio", QStringLiteral("وبکم"),
          QStringLiteral("وب\u200Cکم")}},
        {AudioClass::speakers,
         {"speaker", "monitor", "hdmi", "displayport", "display audio", "soundbar", "digital output", "s/pdif", "spdif",
          "optical", " tv", "tv ", QStringLiteral("بلندگو"), QStringLiteral("نمایشگر")}},
        {AudioClass::laptop,
         {"microphone array", "array", "internal", "built-in", "builtin", "laptop", "realtek", "smart sound", "intel",
          "high definition audio", QStringLiteral("میکروفون داخلی")}},
    };
    return table;
}

}  // namespace

AudioProcessing defaultProcessing() { return AudioProcessing{}; }

QString audioClassLabel(AudioClass audioClass) {
    switch (audioClass) {
    case AudioClass::headset:
        return QStringLiteral("هدفون / هدست");
    case AudioClass::bluetooth:
        return QStringLiteral("بلوتوث");
    case AudioClass::speakers:
        return QStringLiteral("بلندگو");
    case AudioClass::webcam:
        return QStringLiteral("میکروفون وب\u200Cکم");
    case AudioClass::laptop:
        return QStringLiteral("میکروفون داخلی");
    case AudioClass::studio:
        return QStringLiteral("میکروفون استودیویی");
    // With every class listed and no default branch, a compiler can warn when a new class lacks a
    // name.
    case AudioClass::unknown:
        break;
    }
    return QStringLiteral("نامشخص");
}

QString cleanDeviceLabel(const QString& label) {
    static const QRegularExpression prefix(QStringLiteral("^(default|communications)\\s*[-\u2013:]\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression usbId(QStringLiteral("\\s*\\([0-9a-f]{4}:[0-9a-f]{4}\\)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Trimmed first because the prefix pattern is anchored at the start: " Default - Yeti
    // (1234:abcd)" would otherwise keep its prefix. It ends as "Yeti".
    const QString trimmed = label.trimmed();
    QString cleaned = trimmed;
    const QRegularExpressionMatch head = prefix.match(cleaned);
    if (head.hasMatch()) cleaned.remove(head.capturedStart(), head.capturedLength());
    // Matched against the already shortened string, so the captured offsets fit the text they are
    // removed from.
    const QRegularExpressionMatch tail = usbId.match(cleaned);
    if (tail.hasMatch()) cleaned.remove(tail.capturedStart(), tail.capturedLength());
    cleaned = cleaned.trimmed();
    // A label that is nothing but a prefix or an id, such as "(1234:abcd)", would end up empty;
    // the trimmed original is returned instead.
    return cleaned.isEmpty() ? trimmed : cleaned;
}

AudioClass classifyAudioDevice(const std::optional<QString>& label) {
    if (!label || label->trimmed().isEmpty()) return AudioClass::unknown;
    const QString lower = label->toLower();
    for (const ClassKeywords& group : classTable()) {
        for (const QString& keyword : group.keywords) {
            // A keyword may sit anywhere in the label, and the group's place in the table counts,
            // not the word's place in the label: "Webcam Headset" is a headset.
            if (lower.contains(keyword)) return group.audioClass;
        }
    }
    return AudioClass::unknown;
}

AudioRecommendation recommendAudioProcessing(const std::optional<QString>& micLabel,
                                             const std::optional<QString>& outputLabel) {
    const AudioClass outputClass = classifyAudioDevice(outputLabel);
    const AudioClass micClass = classifyAudioDevice(micLabel);
    const QString outputName = outputLabel ? QStringLiteral("«%1»").arg(cleanDeviceLabel(*outputLabel)) : QStringLiteral("خروجی");
    const QString micName = micLabel ? QStringLiteral("«%1»").arg(cleanDeviceLabel(*micLabel)) : QStringLiteral("میکروفون");
    const bool headphones = outputClass == AudioClass::headset || outputClass == AudioClass::bluetooth;
    const bool studio = micClass == AudioClass::studio;

    AudioRecommendation advice;
    if (headphones) {
        advice.notes << outputName + QStringLiteral(" هدفون/هدست است؛ صدای بقیه وارد میکروفونت نمی\u200Cشود، پس حذف اکو خاموش شد (صدای طبیعی\u200Cتر و پردازش کمتر).");
    } else if (outputClass == AudioClass::speakers) {
        advice.notes << outputName + QStringLiteral(" بلندگوست؛ حذف اکو روشن ماند تا صدای بقیه دوباره وارد میکروفونت نشود.");
    } else {
        // Reached by an unknown output and also by webcam, laptop and studio classes: "Scarlett
        // USB" as output is studio, so echo cancellation stays on.
        advice.notes << QStringLiteral("نوع خروجی مشخص نیست؛ برای اطمینان حذف اکو روشن ماند.");
    }
    if (studio) {
        advice.notes << micName + QStringLiteral(" استودیویی است و بلندی\u200Cاش را خودت تنظیم می\u200Cکنی؛ تنظیم خودکار بلندی خاموش شد تا صدا ناگهان بالا و پایین نشود.");
    } else {
        advice.notes << micName + QStringLiteral(": تنظیم خودکار بلندی روشن است تا صدایت یکنواخت بماند.");
    }
    if (micClass == AudioClass::bluetooth) {
        advice.notes << QStringLiteral("میکروفون بلوتوثی کیفیت صدا را پایین می\u200Cآورد (ویندوز به حالت تماس می\u200Cرود)؛ برای صدای بهتر میکروفون دیگری انتخاب کن.");
    }
    // Each switch goes off only on a positive match, so a missing or unrecognised label leaves
    // both on. Headphones with a "Yeti" microphone turn both off.
    advice.echoCancellation = !headphones;
    advice.autoGain = !studio;
    return advice;
}

}  // namespace vell
