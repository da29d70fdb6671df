/*
 * Table-driven checks of how a raw audio device label becomes a clean name, a device class and
 * advice on sound processing. Labels go in as plain values and results come back directly, so the
 * cases share no state and their order is free. The advice cases also cover the cleaning: a label
 * given with its system prefix is quoted in the note without it.
 */
#include "core/audio_devices.h"

#include <gtest/gtest.h>

using namespace vell;

// The id is dropped when it closes the label and has two groups of four hex digits: "(1038:12AD)"
// goes, while the bracket before it stays. Five digits, or text after the bracket, keep it.
// "Defaulted Mic" stays whole because no separator follows the prefix word.
TEST(AudioDevices, CleaningALabelDropsTheSystemPrefixAndTheUsbId) {
    const std::vector<std::pair<QString, QString>> cases{
        {"  Default - Headset Mic (Arctis 7) (1038:12AD)  ", "Headset Mic (Arctis 7)"},
        {"COMMUNICATIONS:Speakers", "Speakers"},
        {QStringLiteral("default \u2013 USB Mic"), "USB Mic"},
        {"Default - ", "Default -"},  // the prefix alone is kept, trimmed
        {"Mic (12345:1234)", "Mic (12345:1234)"},
        {"Defaulted Mic", "Defaulted Mic"},
        {"Mic (abcd:ef01) extra", "Mic (abcd:ef01) extra"},
        {"", ""},
    };
    for (const auto& [label, cleaned] : cases) EXPECT_EQ(cleanDeviceLabel(label), cleaned) << label.toStdString();
}

// A label can hold words of several groups, so reordering the groups changes results. Matching
// ignores letter case; a missing, blank or unmatched label gives unknown.
TEST(AudioDevices, ClassifyingTakesTheFirstMatchingGroupInItsOrder) {
    const std::vector<std::pair<std::optional<QString>, AudioClass>> cases{
        {std::nullopt, AudioClass::unknown},
        {"   ", AudioClass::unknown},
        {"Headset (WH-1000XM4 Hands-Free AG Audio)", AudioClass::bluetooth},  // before headset
        {"SteelSeries ARCTIS 7 Game", AudioClass::headset},
        {QStringLiteral("هدفون بی\u200Cسیم"), AudioClass::headset},
        {"Yeti Stereo Microphone", AudioClass::studio},
        {"HD Pro Webcam C920", AudioClass::webcam},
        {QStringLiteral("میکروفون وب\u200Cکم"), AudioClass::webcam},
        {"Realtek HDMI Output", AudioClass::speakers},  // before laptop
        {"Samsung TV", AudioClass::speakers},
        {"Microphone Array (Intel Smart Sound)", AudioClass::laptop},
        {"Line In", AudioClass::unknown},
    };
    for (const auto& [label, expected] : cases) {
        EXPECT_EQ(classifyAudioDevice(label), expected) << label.value_or("none").toStdString();
    }
    EXPECT_EQ(audioClassLabel(AudioClass::headset), QStringLiteral("هدفون / هدست"));
    EXPECT_EQ(audioClassLabel(AudioClass::webcam), QStringLiteral("میکروفون وب\u200Cکم"));
    EXPECT_EQ(audioClassLabel(AudioClass::unknown), QStringLiteral("نامشخص"));
}

// Echo cancellation follows the output and goes off for a headset; automatic gain follows the
// microphone and goes off for a studio one. An unknown device leaves its setting on.
TEST(AudioDevices, TheAdviceFollowsTheOutputAndTheMicrophone) {
    struct Case {
        std::optional<QString> mic;
        std::optional<QString> output;
        bool echo;
        bool gain;
        // Compared whole and in order: the output's note, the microphone's, then the extra one for
        // bluetooth.
        QStringList notes;
    };
    const std::vector<Case> cases{
        {"Default - Yeti Stereo Microphone", "Headset Earphone (Arctis 7)", false, false,
         {QStringLiteral("«Headset Earphone (Arctis 7)» هدفون/هدست است؛ صدای بقیه وارد میکروفونت نمی\u200Cشود، پس حذف "
                         "اکو خاموش شد (صدای طبیعی\u200Cتر و پردازش کمتر)."),
          QStringLiteral("«Yeti Stereo Microphone» استودیویی است و بلندی\u200Cاش را خودت تنظیم می\u200Cکنی؛ تنظیم خودکار "
                         "بلندی خاموش شد تا صدا ناگهان بالا و پایین نشود.")}},
        {std::nullopt, std::nullopt, true, true,
         {QStringLiteral("نوع خروجی مشخص نیست؛ برای اطمینان حذف اکو روشن ماند."),
          QStringLiteral("میکروفون: تنظیم خودکار بلندی روشن است تا صدایت یکنواخت بماند.")}},
        {"AirPods Hands-Free", "Speakers (Realtek)", true, true,
         {QStringLiteral("«Speakers (Realtek)» بلندگوست؛ حذف اکو روشن ماند تا صدای بقیه دوباره وارد میکروفونت نشود."),
          QStringLiteral("«AirPods Hands-Free»: تنظیم خودکار بلندی روشن است تا صدایت یکنواخت بماند."),
          QStringLiteral("میکروفون بلوتوثی کیفیت صدا را پایین می\u200Cآورد (ویندوز به حالت تماس می\u200Cرود)؛ برای صدای "
                         "بهتر میکروفون دیگری انتخاب کن.")}},
    };
    for (const Case& c : cases) {
        // Both arguments have the same type, so swapping them would still compile.
        const AudioRecommendation advice = recommendAudioProcessing(c.mic, c.output);
        EXPECT_EQ(advice.echoCancellation, c.echo);
        EXPECT_EQ(advice.autoGain, c.gain);
        EXPECT_EQ(advice.notes, c.notes);
    }
}
