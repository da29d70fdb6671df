/*
 * Checks how the list of audio devices offered to a user is put together and searched. The first
 * test feeds buildCatalog made-up Qt lists and engine reports, so it needs no sound hardware, and
 * compares whole catalogs, order included. The second looks entries up in such a catalog by kind
 * and id. The last asks the real engine for its devices and hands each one back to it for
 * selection, so what it covers depends on the machine it runs on.
 */
#include "device_catalog.h"
#include "webrtc_engine.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace vell::media;

namespace {

const QString input = QStringLiteral("audioinput");

// Qt's list as a Windows machine shows it: endpoint ids, the headset the default.
const std::vector<SystemDevice> windowsInputs = {
    {"{0.0.1.00000000}.{aa11}", "Microphone (Realtek(R) Audio)", false},
    {"{0.0.1.00000000}.{bb22}", "Headset Microphone (Arctis 7 Chat)", true},
};

struct Case {
    const char* name;
    std::vector<SystemDevice> system;
    // The rows fill its device list first, then its communications device. Rows with an empty list
    // and a communications device show that the second alone is enough for a match.
    EngineDevices engine;
    std::vector<CatalogEntry> expected;
};

TEST(DeviceCatalog, ListsQtsDevicesUnderQtsIdsAndLabels) {
    // The two ids differ for pseudo-devices: "default" carries an empty system id, while
    // "communications" carries the endpoint id of the Qt device it was matched to.
    const auto entry = [](const char* id, const char* label, const char* systemId) {
        return CatalogEntry{{id, label, input}, systemId};
    };
    // In the name-matching row, "other-id" is no Qt id, but the name equals the headset's label,
    // so the entry points at {bb22}. The row after it also expects no "default" entry, because its
    // one device, {aa11}, is not flagged as the system's default.
    const Case cases[] = {
        {"Qt alone: the default first, following the system",
         windowsInputs,
         {},
         {entry("default", "Headset Microphone (Arctis 7 Chat)", ""),
          entry("{0.0.1.00000000}.{aa11}", "Microphone (Realtek(R) Audio)", "{0.0.1.00000000}.{aa11}"),
          entry("{0.0.1.00000000}.{bb22}", "Headset Microphone (Arctis 7 Chat)", "{0.0.1.00000000}.{bb22}")}},
        {"the engine's communications device, matched by endpoint id, shown with Qt's label",
         windowsInputs,
         {{{"Realtek Mic", "{0.0.1.00000000}.{aa11}"}}, EngineDevice{"Realtek Mic", "{0.0.1.00000000}.{aa11}"}},
         {entry("default", "Headset Microphone (Arctis 7 Chat)", ""),
          entry("communications", "Microphone (Realtek(R) Audio)", "{0.0.1.00000000}.{aa11}"),
          entry("{0.0.1.00000000}.{aa11}", "Microphone (Realtek(R) Audio)", "{0.0.1.00000000}.{aa11}"),
          entry("{0.0.1.00000000}.{bb22}", "Headset Microphone (Arctis 7 Chat)", "{0.0.1.00000000}.{bb22}")}},
        {"matched by name where the ids differ",
         windowsInputs,
         {{}, EngineDevice{"Headset Microphone (Arctis 7 Chat)", "other-id"}},
         {entry("default", "Headset Microphone (Arctis 7 Chat)", ""),
          entry("communications", "Headset Microphone (Arctis 7 Chat)", "{0.0.1.00000000}.{bb22}"),
          entry("{0.0.1.00000000}.{aa11}", "Microphone (Realtek(R) Audio)", "{0.0.1.00000000}.{aa11}"),
          entry("{0.0.1.00000000}.{bb22}", "Headset Microphone (Arctis 7 Chat)", "{0.0.1.00000000}.{bb22}")}},
        {"a communications device Qt cannot open is left out",
         {windowsInputs[0]},
         {{}, EngineDevice{"Bluetooth Hands-Free", "{0.0.1.00000000}.{cc33}"}},
         {entry("{0.0.1.00000000}.{aa11}", "Microphone (Realtek(R) Audio)", "{0.0.1.00000000}.{aa11}")}},
        {"a backend's own default is not a second pseudo-device",
         {{"default", "Default Input Device", true}, {"sysdefault:CARD=PCH", "HDA Intel PCH", false}},
         {},
         {entry("default", "Default Input Device", ""), entry("sysdefault:CARD=PCH", "HDA Intel PCH", "sysdefault:CARD=PCH")}},
        {"no devices", {}, {{}, EngineDevice{"Realtek Mic", "x"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(buildCatalog(input, c.system, c.engine), c.expected) << c.name;
}

TEST(DeviceCatalog, FindsADeviceByKindAndIdOnly) {
    auto catalog = buildCatalog(input, windowsInputs, {});
    const auto outputs = buildCatalog(QStringLiteral("audiooutput"), {{"{0.0.0.00000000}.{dd44}", "Speakers", true}}, {});
    // The joined catalog now holds two entries with the id "default", one for each kind, so an id
    // alone no longer names one device.
    catalog.insert(catalog.end(), outputs.begin(), outputs.end());

    const CatalogEntry* headset = findInCatalog(catalog, input, "{0.0.1.00000000}.{bb22}");
    ASSERT_NE(headset, nullptr);
    EXPECT_EQ(headset->systemId, "{0.0.1.00000000}.{bb22}");
    const CatalogEntry* fallback = findInCatalog(catalog, QStringLiteral("audiooutput"), "default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->device.label, "Speakers");
    EXPECT_TRUE(fallback->systemId.isEmpty());
    EXPECT_EQ(findInCatalog(catalog, QStringLiteral("audiooutput"), "{0.0.1.00000000}.{bb22}"), nullptr);  // an input
    EXPECT_EQ(findInCatalog(catalog, input, "{0.0.1.00000000}.{unplugged}"), nullptr);
}

// The program's engine, on whatever sound devices this machine has (maybe none).
TEST(SystemAudioDevices, TheEngineListsThePseudoDeviceFirstAndRefusesADeviceThatIsGone) {
    auto engine = createWebRtcMediaEngine();
    const auto devices = vell::test::runTask(engine->enumerateDevices());
    for (const QString kind : {QStringLiteral("audioinput"), QStringLiteral("audiooutput")}) {
        std::vector<MediaDevice> ofKind;
        for (const auto& device : devices)
            if (device.kind == kind) ofKind.push_back(device);
        // A machine without devices of this kind has nothing to list or select; the refusals
        // further down are still checked.
        if (ofKind.empty()) continue;
        EXPECT_EQ(ofKind.front().deviceId, "default") << kind.toStdString();
        // Each listed device can be chosen by the id it was listed under.
        for (const auto& device : ofKind) {
            // The list includes the pseudo-devices, so "default" must be selectable as well as
            // real endpoints.
            auto select = kind == u"audioinput" ? engine->selectAudioInput(device) : engine->selectAudioOutput(device);
            EXPECT_NO_THROW(vell::test::runTask(std::move(select))) << device.deviceId.toStdString();
        }
    }
    // "{unplugged}" stands where an endpoint's own part would be, so no machine lists this id and
    // the refusals do not depend on the hardware present.
    const MediaDevice gone{QStringLiteral("{0.0.1.00000000}.{unplugged}"), QStringLiteral("USB Mic"), QStringLiteral("audioinput")};
    EXPECT_THROW(vell::test::runTask(engine->selectAudioInput(gone)), MediaError);
    EXPECT_THROW(vell::test::runTask(engine->selectAudioOutput({gone.deviceId, gone.label, QStringLiteral("audiooutput")})), MediaError);
}

}  // namespace
