// The test program carries the runner's resources (icon, version, manifest), so they are
// checked on a real module.
#include "check.h"

#include <string>

// Reads the raw group directory, so that the order, width and colour depth of each image can be
// compared.
VELL_TEST(resources, IconGroupHoldsSixSizes) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    VELL_CHECK(group != nullptr);
    // Everything below dereferences the resource data, so a missing group ends the test here.
    if (!group) return;
    // GRPICONDIR: reserved, type, count, then one 14-byte entry per image (width first).
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const WORD count = *reinterpret_cast<const WORD*>(data + 4);
    VELL_CHECK_EQ(int(count), 6);
    std::string widths;
    for (WORD i = 0; i < count; ++i) {
        // The width is a single byte and cannot hold 256, so the format stores 0 for it.
        const BYTE width = data[6 + 14 * i];
        // The bit depth lies 6 bytes into an entry. For i = 1 the entry starts at 6 + 14 = 20 and
        // its depth at 26.
        const WORD bits = *reinterpret_cast<const WORD*>(data + 6 + 14 * i + 6);
        widths += std::to_string(width == 0 ? 256 : width) + "x" + std::to_string(bits) + " ";
    }
    VELL_CHECK_EQ(widths, std::string("16x32 32x32 48x32 64x32 128x32 256x32 "));
    VELL_CHECK(LoadIconW(module, MAKEINTRESOURCEW(101)) != nullptr);
}

VELL_TEST(resources, VersionIs0314AndTheManifestAsksForPerMonitorDpi) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    VELL_CHECK(size > 0);
    // VerQueryValueW returns pointers into this buffer, so it must outlive both fixed and text.
    std::string info(size, '\0');
    VELL_CHECK(GetFileVersionInfoW(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VELL_CHECK(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    if (fixed) {
        // Each DWORD packs two parts of the version, the high word first: MS holds 0 and 3, LS
        // holds 1 and 4.
        VELL_CHECK_EQ(HIWORD(fixed->dwFileVersionMS), WORD(0));
        VELL_CHECK_EQ(LOWORD(fixed->dwFileVersionMS), WORD(3));
        VELL_CHECK_EQ(HIWORD(fixed->dwFileVersionLS), WORD(1));
        VELL_CHECK_EQ(LOWORD(fixed->dwFileVersionLS), WORD(4));
    }
    wchar_t* text = nullptr;
    // The block name is the language and the code page in hex: 0409 is US English, 04e4 is code
    // page 1252.
    VELL_CHECK(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904e4\\ProductVersion",
                              reinterpret_cast<void**>(&text), &length));
    if (text) VELL_CHECK(std::wstring(text) == L"0.3.1+4");

    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    VELL_CHECK(manifest != nullptr);
    if (!manifest) return;
    // Resource data has no promised terminator, so the length comes from SizeofResource.
    const std::string xml(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                          SizeofResource(module, manifest));
    VELL_CHECK(xml.find("<dpiAwareness") != std::string::npos && xml.find("PerMonitorV2") != std::string::npos);
    VELL_CHECK(xml.find("level=\"asInvoker\"") != std::string::npos);
    VELL_CHECK(xml.find("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a") != std::string::npos);
}
