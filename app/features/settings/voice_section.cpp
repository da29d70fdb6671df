/*
 * Shows the voice settings: two device pickers, a noise status banner, the microphone processing
 * switches and the switches for calls. A tap or a choice spawns a call on the settings or the
 * voice controller; when either of them notifies, _refresh copies the current state back into the
 * widgets. The banner and the recommendation box are rebuilt only when what they show differs, and
 * the other widgets are updated in place. The device functions translate between device lists and
 * dropdown values, where an empty value stands for the system default.
 */
#include "features/settings/voice_section.h"

#include "features/settings/settings_rows.h"
#include "ui/banners.h"
#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/mirror.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"

#include "core/vell_app.h"

#include "base/tasks.h"

#include <QPainter>

#include <cmath>

namespace vell {

// The first device flagged as default wins. With none flagged, or an empty list, the result is
// nullopt and deviceItems shows the default entry without a device name.
std::optional<QString> defaultDeviceName(const std::vector<AudioDevice>& devices) {
    for (const AudioDevice& d : devices) {
        if (d.isDefault) return d.name;
    }
    return std::nullopt;
}

// The system default comes first and is offered even when the list is empty, so two devices give
// three items. Its value is the empty string, which selectedDeviceValue and deviceForChoice rely
// on.
std::vector<DropdownItem> deviceItems(const std::vector<AudioDevice>& devices, const std::optional<QString>& defaultName) {
    std::vector<DropdownItem> items;
    items.push_back({defaultName ? QStringLiteral("پیش‌فرض سیستم — ") + *defaultName : QStringLiteral("پیش‌فرض سیستم"),
                     QString()});
    for (const AudioDevice& d : devices) {
        const AudioClass kind = classifyAudioDevice(d.label);
        // A device without a name is listed by its id. The class is worked out from the label, not
        // from the name shown, and an unknown class leaves the third field empty.
        items.push_back({d.name.isEmpty() ? d.deviceId : d.name, d.deviceId,
                         kind == AudioClass::unknown ? QString() : audioClassLabel(kind)});
    }
    return items;
}

// A saved id that is not in the list selects the system default entry: saved B with devices A and
// C gives the empty value. Only the selection falls back; the saved id is left alone, so B is
// selected again once the list contains it.
QString selectedDeviceValue(const std::vector<AudioDevice>& devices, const std::optional<QString>& savedId) {
    if (!savedId) return QString();
    for (const AudioDevice& d : devices) {
        if (d.deviceId == *savedId) return *savedId;
    }
    return QString();
}

// The two optionals answer different questions. The outer one is empty when the value matches no
// device; the inner one is empty when the system default was chosen. With devices A and C, the
// value A gives device A, an empty value gives a filled outer with an empty inner, and B gives an
// empty outer.
std::optional<std::optional<AudioDevice>> deviceForChoice(const std::vector<AudioDevice>& devices, const QString& value) {
    // The explicit type matters: returning std::nullopt here would empty the outer optional, and
    // choosing the system default would be ignored like a device that left.
    if (value.isEmpty()) return std::optional<AudioDevice>();
    for (const AudioDevice& d : devices) {
        if (d.deviceId == value) return std::optional<AudioDevice>(d);
    }
    return std::nullopt;
}

namespace {

// A rounded box tinted with one color, around its children.
class TintBox final : public QWidget {
public:
    // Keeps the palette role and not a color, so each paint looks up the tint in the palette that
    // applies then.
    TintBox(PaletteRole tint, double fillAlpha, double borderAlpha, double radius)
        : _tint(tint), _fill(fillAlpha), _border(borderAlpha), _radius(radius) {
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor tint = paletteOf(this).*_tint;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(tint, _border), 1));
        p.setBrush(withAlpha(tint, _fill));
        // Moved in by half a pixel, the border of width 1 lies fully inside the widget and falls
        // on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    PaletteRole _tint;
    double _fill;
    double _border;
    double _radius;
};

// A small pill: an icon and a bold text on a faint fill.
class KindChip final : public QWidget {
public:
    KindChip(QString icon, QString text, const VoiceSectionStyle& style)
        : _icon(std::move(icon)), _text(std::move(text)), _st(style) {
        followPalette(this);
    }
    QSize sizeHint() const override {
        // Adds up the same parts that paintEvent lays out, so a change to one needs the other: 2 *
        // 10 of padding, 15 for the icon, the gap and the measured text. Rounding up keeps a
        // fraction of the text from being cut off.
        const double w = _st.chipPaddingX * 2 + _st.chipIconSize + space::xs + measureText(_text, _st.chipText.plain()).width();
        return QSize(int(std::ceil(w)), int(std::ceil(_st.chipHeight)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette.text, _st.chipFillAlpha));
        const QRectF box(rect());
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const Qt::LayoutDirection dir = layoutDirection();
        // Both rectangles are worked out from the left edge and then go through mirroredIn for the
        // layout direction. In a chip 28 high the icon spans 10 to 25 across and starts (28 - 15)
        // / 2 = 6.5 from the top.
        const QRectF icon(_st.chipPaddingX, (box.height() - _st.chipIconSize) / 2, _st.chipIconSize, _st.chipIconSize);
        paintIcon(p, mirroredIn(icon, box, dir), _icon, palette.textMuted, _st.chipIconSize);
        const QRectF text(icon.right() + space::xs, 0, box.width() - icon.right() - space::xs - _st.chipPaddingX, box.height());
        paintText(p, mirroredIn(text, box, dir), _text, _st.chipText(palette),
                  {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .direction = dir});
    }

private:
    QString _icon;
    QString _text;
    const VoiceSectionStyle& _st;
};

// An icon at the start of a note line.
class NoteMark final : public QWidget {
public:
    explicit NoteMark(double size) : _size(size) {
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(rect()), QStringLiteral("auto_awesome"), paletteOf(this).accent, _size);
    }

private:
    double _size;
};

const ButtonStyle refreshButtonStyle = derive(st::ghostButton, [](ButtonStyle& s) {
    s.height = 36;
    s.padding = 12;
    s.iconSize = 17;
    s.iconGap = 6;
    s.labelSize = 13;
    s.text = &LumvanePalette::accent;
    s.borderWidth = 0;
});

// Used for both the echo and the gain row while automatic processing is on, when _refresh leaves
// their switches without an action.
const QString automaticSubtitle =
    QStringLiteral("خودکار تنظیم می‌شود (برای تغییر دستی، بهینه‌سازی خودکار را خاموش کن)");

}  // namespace

// ---------------------------------------------------------------------------------------------
// DevicePicker

DevicePicker::DevicePicker(const QString& caption, Chosen chosen, QWidget* parent, const VoiceSectionStyle& style)
    : QWidget(parent) {
    _dropdown = new Dropdown(nullptr, derive(st::dropdown, [&style](DropdownStyle& s) { s.fillAlpha = style.dropdownFillAlpha; }));
    // Ids are resolved against _devices at the moment of the choice. Dereferencing device removes
    // the outer optional only, so chosen receives nullopt for the system default.
    _dropdown->setChosenCallback([this, chosen = std::move(chosen)](const QVariant& value) {
        // The list may have changed since the menu opened: a device that left does nothing.
        if (const auto device = deviceForChoice(_devices, value.toString())) chosen(*device);
    });
    _missing = new TextBlock(QStringLiteral("دستگاهی پیدا نشد؛ اتصالش را بررسی کن و «تازه‌سازی فهرست» را بزن."), style.missing);
    column(this, {.gap = space::xs}, {new TextBlock(caption, style.deviceCaption), _dropdown, _missing});
}

// The list is copied because the dropdown's callback searches it later. The items go in before the
// value, so the value refers to an entry of the new list.
void DevicePicker::setDevices(const std::vector<AudioDevice>& devices, const std::optional<QString>& savedId) {
    _devices = devices;
    _dropdown->setItems(deviceItems(devices, defaultDeviceName(devices)));
    _dropdown->setValue(selectedDeviceValue(devices, savedId));
    // Even with this note showing, the dropdown still holds the system default entry.
    _missing->setVisible(devices.empty());
}

// ---------------------------------------------------------------------------------------------
// VoiceSection

VoiceSection::VoiceSection(VellApp& app, QWidget* parent, const VoiceSectionStyle& style)
    : QWidget(parent), _app(app), _st(style) {
    // The callbacks below capture these two by reference and run long after the constructor has
    // returned, so both objects must outlive the section.
    VellSettings& settings = app.settings();
    VoiceController& voice = app.voice();

    _refreshButton = new GhostButton(QStringLiteral("تازه‌سازی فهرست"), refreshButtonStyle);
    _refreshButton->setIcon(QStringLiteral("refresh"));
    _refreshButton->setClickedCallback([&voice] { spawn(voice.refreshDevices(), "settings: device refresh"); });

    // Choosing takes two steps: the controller is asked to select the device, and the settings are
    // written from the callback it is given, using the device passed to that callback and not the
    // one asked for. Id and name are stored together, and both are nullopt for the system default.
    _microphone = new DevicePicker(QStringLiteral("میکروفون"), [&voice, &settings](std::optional<AudioDevice> device) {
        spawn(voice.selectInputDevice(device, [&settings](const std::optional<AudioDevice>& chosen) {
            spawn(settings.setInputDevice(chosen ? std::optional(chosen->deviceId) : std::nullopt,
                                          chosen ? std::optional(chosen->name) : std::nullopt),
                  "settings: store microphone");
        }), "settings: choose microphone");
    });
    _output = new DevicePicker(QStringLiteral("خروجی صدا (بلندگو/هدفون)"), [&voice, &settings](std::optional<AudioDevice> device) {
        spawn(voice.selectOutputDevice(device, [&settings](const std::optional<AudioDevice>& chosen) {
            spawn(settings.setOutputDevice(chosen ? std::optional(chosen->deviceId) : std::nullopt,
                                           chosen ? std::optional(chosen->name) : std::nullopt),
                  "settings: store output");
        }), "settings: choose output");
    });

    _noiseHolder = new QWidget;
    // Gives the holder an empty layout, which _refreshNoise needs to add its banner to.
    column(_noiseHolder, {}, {});
    _recommendation = new TintBox(&LumvanePalette::accent, _st.recommendFillAlpha, _st.recommendBorderAlpha, _st.boxRadius);
    // Starts empty as well; _refreshRecommendation fills this layout and would find a null one
    // without this call.
    column(_recommendation, {.gap = space::s, .margins = QMargins(int(_st.boxPadding), int(_st.boxPadding), int(_st.boxPadding), int(_st.boxPadding))}, {});

    _auto = new SettingsSwitchRow(QStringLiteral("بهینه‌سازی خودکار بر اساس سخت‌افزار (پیشنهادی)"),
                                  QStringLiteral("از روی نام میکروفون و خروجی تشخیص می‌دهد هدفون یا بلندگو دارید و حذف اکو و تنظیم بلندی را خودش درست می‌کند"));
    _auto->setOnChanged([&settings](bool on) { spawn(settings.setAudioAuto(on), "settings: automatic processing"); });
    _noise = new SettingsSwitchRow(QStringLiteral("حذف نویز"), QStringLiteral("صدای کیبورد، فن و محیط را از میکروفونت حذف می‌کند"));
    // Names the noise field alone; the echo and gain fields keep their defaults in the value
    // passed on.
    _noise->setOnChanged([&settings](bool on) { spawn(settings.setAudioProcessing({.noise = on}), "settings: noise"); });
    // Echo and gain get neither subtitle nor action here, because both depend on the automatic
    // mode. _refresh sets them before the constructor ends.
    _echo = new SettingsSwitchRow(QStringLiteral("حذف اکو"), QString());
    _gain = new SettingsSwitchRow(QStringLiteral("تنظیم خودکار بلندی میکروفون"), QString());
    _ducking = new SettingsSwitchRow(QStringLiteral("جلوگیری از کم‌شدن صدای بازی"),
                                     QStringLiteral("ویندوز هنگام تماس صدای برنامه‌های دیگر را خودکار کم می‌کند؛ این گزینه فقط در طول تماس جلوی آن را می‌گیرد و بعد تنظیم قبلی‌ات را برمی‌گرداند"));
    _ducking->setOnChanged([&settings](bool on) { spawn(settings.setPreventDucking(on), "settings: ducking"); });
    _ptt = new SettingsSwitchRow(QStringLiteral("حالت فشار برای صحبت (Push-to-talk)"),
                                 QStringLiteral("میکروفون فقط وقتی کلید PTT نگه داشته شده باز است"));
    _ptt->setOnChanged([&settings](bool on) { spawn(settings.setPttMode(on), "settings: push-to-talk"); });
    _sounds = new SettingsSwitchRow(QStringLiteral("صدای زنگ و بوق تماس"),
                                    QStringLiteral("زنگ تماس ورودی، بوق انتظار و بوق شروع/پایان تماس"));
    _sounds->setOnChanged([&settings](bool on) { spawn(settings.setCallSounds(on), "settings: call sounds"); });

    // The recommendation box sits right under the automatic switch, since it is visible only while
    // that switch is on.
    column(this, {.gap = st::settingsDialog.viewGap},
           {row({Item{settingsTitle(QStringLiteral("دستگاه‌ها")), 1, Qt::AlignVCenter}, Item{_refreshButton, 0, Qt::AlignVCenter}}),
            _microphone, _output,
            settingsNote(QStringLiteral("اگر «پیش‌فرض سیستم» را بگذاری، با وصل کردن هدفون یا میکروفون جدید خودکار همان را استفاده می‌کند (حتی وسط تماس).")),
            settingsTitle(QStringLiteral("کیفیت صدای میکروفون")), _noiseHolder, _auto, _recommendation, _noise, _echo, _gain,
            settingsNote(QStringLiteral("تغییرها وسط تماس هم بلافاصله اعمال می‌شوند.")),
            settingsTitle(QStringLiteral("در تماس")), _ducking, _ptt, _sounds});

    // Both objects are watched because the view mixes the two: the noise text, for one, depends on
    // a stored setting and on the call status. The section is the receiver, so the connections end
    // with it.
    connect(&settings, &Observable::changed, this, &VoiceSection::_refresh);
    connect(&voice, &Observable::changed, this, &VoiceSection::_refresh);
    // Fills the rows for the first time without waiting for a notification.
    _refresh();
}

QString VoiceSection::noiseStatus() const { return _noiseText; }

// Does a full pass without asking which object notified or what changed, so every row that shows
// state has to be set here.
void VoiceSection::_refresh() {
    VellSettings& settings = _app.settings();
    VoiceController& voice = _app.voice();
    _microphone->setDevices(voice.inputs(), settings.inputDevice());
    _output->setDevices(voice.outputs(), settings.outputDevice());
    _refreshNoise();

    const bool automatic = settings.audioAuto();
    _auto->setValue(automatic);
    _recommendation->setVisible(automatic);
    if (automatic) _refreshRecommendation();
    _noise->setValue(settings.noiseSuppression());
    // The lambdas below stay in the switches after this call returns, so they hold this pointer by
    // value.
    VellSettings* store = &settings;
    if (automatic) {
        // In automatic mode echo and gain show what the controller reports as in effect, not the
        // stored choices, which are not written here and show again when the mode is turned off.
        // The processing callable may be unset, and a default AudioProcessing is shown then.
        const AudioProcessing inEffect = voice.processing ? voice.processing() : AudioProcessing{};
        _echo->setSubtitle(automaticSubtitle);
        _echo->setValue(inEffect.echo);
        _echo->setOnChanged({});
        _gain->setSubtitle(automaticSubtitle);
        _gain->setValue(inEffect.gain);
        _gain->setOnChanged({});
    } else {
        // Turning the automatic mode off has to restore the actions as well as the texts, because
        // the other branch removed them.
        _echo->setSubtitle(QStringLiteral("اگر بلندگو می‌زنی، صدای بقیه دوباره وارد میکروفونت نشود"));
        _echo->setValue(settings.echoCancellation());
        _echo->setOnChanged([store](bool on) { spawn(store->setAudioProcessing({.echo = on}), "settings: echo"); });
        _gain->setSubtitle(QStringLiteral("اگر آهسته یا بلند صحبت می‌کنی، بلندی را خودکار یکسان می‌کند"));
        _gain->setValue(settings.autoGain());
        _gain->setOnChanged([store](bool on) { spawn(store->setAudioProcessing({.gain = on}), "settings: gain"); });
    }
    _ducking->setValue(settings.preventDucking());
    _ptt->setValue(settings.pttMode());
    _sounds->setValue(settings.callSounds());
}

// Noise suppression being off decides the text by itself, in a call or not. When it is on, the
// idle status selects between the general text and the one for a running call.
void VoiceSection::_refreshNoise() {
    const bool on = _app.settings().noiseSuppression();
    const QString text = !on ? QStringLiteral("حذف نویز خاموش است")
                         : _app.voice().status() == VoiceStatus::idle ? QStringLiteral("حذف نویز روشن است")
                                                                      : QStringLiteral("حذف نویز در این تماس فعال است");
    // The banner does not exist on the first run, so it is built whatever the two members hold.
    // Comparing these two values is enough, because the style depends only on the flag and on the
    // fixed _st.
    if (_noiseBox && on == _noiseOn && text == _noiseText) return;
    _noiseOn = on;
    _noiseText = text;
    const BannerStyle style = derive(st::infoBanner, [this, on](BannerStyle& s) {
        s.tint = on ? _st.noiseOn : _st.noiseOff;
        s.fillAlpha = _st.noiseFillAlpha;
        s.borderAlpha = _st.noiseBorderAlpha;
        s.radius = _st.boxRadius;
        s.iconSize = _st.statusIconSize;
        s.textWeight = _st.status.weight;
        s.icon = on ? QStringLiteral("equalizer") : QStringLiteral("volume_off");
    });
    // Deleted at once and not with deleteLater, so the old and the new banner are never in the
    // holder together. Deleting a widget also takes it out of its layout, and on the first run
    // deleting null does nothing.
    delete _noiseBox;
    _noiseBox = new InfoBanner(text, style);
    _noiseHolder->layout()->addWidget(_noiseBox);
}

void VoiceSection::_refreshRecommendation() {
    VoiceController& voice = _app.voice();
    const AudioRecommendation advice = recommendAudioProcessing(voice.inputLabel(), voice.outputLabel());
    const QStringList chips{QStringLiteral("ورودی: ") + audioClassLabel(classifyAudioDevice(voice.inputLabel())),
                            QStringLiteral("خروجی: ") + audioClassLabel(classifyAudioDevice(voice.outputLabel()))};
    // Notifications often change nothing here, and then the box stays as it is. The check for
    // children forces the first build, when an empty box could otherwise pass for up to date.
    if (chips == _chips && advice.notes == _notes && !_recommendation->findChildren<QWidget*>().isEmpty()) return;
    _chips = chips;
    _notes = advice.notes;
    QLayout* box = _recommendation->layout();
    // takeAt hands over the layout item, so it must be deleted here, while its widget remains a
    // child of the box until deleteLater takes effect in the event loop. A nested layout is
    // emptied in the same way before its item is deleted.
    while (QLayoutItem* item = box->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    auto* chipRow = new QWidget;
    auto* flow = new FlowLayout(chipRow, space::s, space::s);
    // Index 0 is the input and 1 the output, in the order the list was filled above.
    flow->addWidget(new KindChip(QStringLiteral("mic"), chips[0], _st));
    flow->addWidget(new KindChip(QStringLiteral("headset_mic"), chips[1], _st));
    box->addWidget(chipRow);
    // Each note gets its own line, and without notes the box holds just the chips. Top alignment
    // keeps the mark beside the first line of a text that is taller than the icon.
    for (const QString& note : advice.notes) {
        auto* line = new QWidget;
        row(line, {.gap = _st.noteGap}, {Item{new NoteMark(_st.noteIconSize), 0, Qt::AlignTop}, Item{new TextBlock(note, _st.noteText), 1}});
        box->addWidget(line);
    }
}

}  // namespace vell
