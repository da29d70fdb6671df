/*
 * Runs the ducking preference functions against the real registry value under the current user.
 * The helpers setRaw and rawDword go to the registry directly, so a mistake shared by the reading
 * and writing functions cannot hide itself. The tests share one key: setRaw creates it when it is
 * absent, and the functions under test are expected to report a missing key instead.
 */
#include "platform/win32/ducking_registry.h"

#include "check.h"

namespace {

using namespace vell::win32;

constexpr wchar_t keyPath[] = L"Software\\Microsoft\\Multimedia\\Audio";
constexpr wchar_t valueName[] = L"UserDuckingPreference";

// Puts the prefix's registry into a known state for one row.
void setRaw(std::optional<DWORD> dword, bool asText = false) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Text wins over a number, and with neither the value is deleted. The key itself exists
    // afterwards in all three cases.
    if (asText) {
        const wchar_t text[] = L"7";
        // The size counts the terminator, as REG_SZ data should.
        RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    } else if (dword) {
        RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*dword), sizeof(DWORD));
    } else {
        RegDeleteValueW(key, valueName);
    }
    RegCloseKey(key);
}

std::optional<DWORD> rawDword() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    // Every type is let through and then checked. The text "7" with its terminator is four bytes,
    // fits a DWORD and would otherwise pass as a number.
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, valueName, RRF_RT_ANY, &type, &value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

// The sequence the guard runs: read and save once, write 3, then write back or delete.
VELL_TEST(DuckingRegistry, ApplyAndRestoreAgainstThePrefix) {
    struct Row {
        const char* name;
        std::optional<DWORD> before;
        bool asText;
    };
    for (const Row& row : {Row{"dword 0", DWORD(0), false}, Row{"absent", std::nullopt, false},
                           Row{"text value", std::nullopt, true}}) {
        vell::test::Scope scope(row.name);
        setRaw(row.before, row.asText);
        const DuckingReading reading = readDuckingPreference();
        VELL_CHECK(reading.outcome == RegistryOutcome::done);
        // The text row expects no value here, so it takes the delete branch below and its text is
        // not written back.
        VELL_CHECK_EQ(reading.value.has_value(), row.before.has_value());
        if (row.before && reading.value) VELL_CHECK_EQ(*reading.value, uint64_t(*row.before));

        VELL_CHECK(writeDuckingPreference(3) == RegistryOutcome::done);
        // The fallback 99 is not a value these tests write, so a missing value fails the
        // comparison.
        VELL_CHECK_EQ(rawDword().value_or(99), DWORD(3));
        VELL_CHECK_EQ(readDuckingPreference().value.value_or(99), uint64_t(3));

        if (reading.value) {
            VELL_CHECK(writeDuckingPreference(static_cast<uint32_t>(*reading.value)) == RegistryOutcome::done);
            VELL_CHECK_EQ(rawDword().value_or(99), *row.before);
        } else {
            VELL_CHECK(deleteDuckingPreference() == RegistryOutcome::done);
            VELL_CHECK(!rawDword().has_value());
            // Deleting again finds nothing to delete, which is no failure.
            VELL_CHECK(deleteDuckingPreference() == RegistryOutcome::done);
        }
    }
}

// The value is eight bytes wide, which is why the reading is compared as a uint64_t.
VELL_TEST(DuckingRegistry, QwordCountsAsNumber) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const uint64_t value = 2;
    RegSetValueExW(key, valueName, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    VELL_CHECK_EQ(readDuckingPreference().value.value_or(99), uint64_t(2));
    setRaw(std::nullopt);
}

VELL_TEST(DuckingRegistry, MissingKeyIsReportedAsSuch) {
    RegDeleteTreeW(HKEY_CURRENT_USER, keyPath);
    VELL_CHECK(readDuckingPreference().outcome == RegistryOutcome::keyMissing);
    VELL_CHECK(writeDuckingPreference(3) == RegistryOutcome::keyMissing);
    VELL_CHECK(deleteDuckingPreference() == RegistryOutcome::keyMissing);
    // Opening only: the key is not created by a write.
    HKEY key = nullptr;
    VELL_CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS);
    // Creates the key again, without the value, so that tests running later do not find it
    // missing.
    setRaw(std::nullopt);
}

}  // namespace
