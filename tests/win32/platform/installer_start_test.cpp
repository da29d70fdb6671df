/*
 * Checks that a file is hashed correctly and that an installer starts only when its hash matches.
 * A copy of this test program plays the installer: the environment variable switches the copy into
 * installer_probe, which writes its own command line to a temp file, and the test polls that file
 * to see which switches arrived.
 */
#include "platform/win32/installer_start.h"

#include "check.h"

#include <fstream>

namespace {

using namespace vell::win32;

std::wstring tempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends its result with a backslash, so the name can follow directly.
    return std::wstring(folder) + name;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string readFile(const std::wstring& path) {
    std::string out;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Also the answer while the probe is still writing, since writeFile shares its handle with
    // nobody. The polling loop takes empty text as a reason to try again.
    if (file == INVALID_HANDLE_VALUE) return out;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) out.append(buffer, read);
    CloseHandle(file);
    return out;
}

// Stands in for the installer: records the command line it was started with.
VELL_CHILD_MODE(installer_probe) {
    const std::wstring line = GetCommandLineW();
    std::string narrow(line.begin(), line.end());
    writeFile(tempFile(L"vell-installer-probe.txt"), narrow);
    return 0;
}

VELL_TEST(InstallerStart, HashesLikeSha256) {
    const std::wstring path = tempFile(L"vell-abc.bin");
    writeFile(path, "abc");
    // The published SHA-256 test value for "abc", which also fixes the form as lowercase hex.
    VELL_CHECK_EQ(sha256OfFile(path).value_or("<none>"),
                  std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    DeleteFileW(path.c_str());
    VELL_CHECK(!sha256OfFile(path).has_value());
}

VELL_TEST(InstallerStart, StartsOnlyTheFileThatWasVerified) {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::wstring installer = tempFile(L"CorvantineVell-Setup-9.9.9.exe");
    const std::wstring probe = tempFile(L"vell-installer-probe.txt");
    DeleteFileW(probe.c_str());
    VELL_CHECK(CopyFileW(own, installer.c_str(), FALSE));
    const auto digest = sha256OfFile(installer);
    VELL_CHECK(digest.has_value());
    if (!digest) return;
    const std::vector<std::wstring> switches = {L"/SILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART", L"/CLOSEAPPLICATIONS"};

    std::string wrong = *digest;
    // Changes one digit and keeps the length and the hex form, so only the comparison itself can
    // refuse it.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    VELL_CHECK(startVerifiedInstaller(installer, wrong, switches) == InstallerStart::badHash);
    VELL_CHECK(startVerifiedInstaller(tempFile(L"vell-no-such.exe"), *digest, switches) == InstallerStart::failed);

    SetEnvironmentVariableW(L"VELL_TEST_CHILD", L"installer_probe");
    const auto started = startVerifiedInstaller(installer, *digest, switches);
    SetEnvironmentVariableW(L"VELL_TEST_CHILD", nullptr);
    VELL_CHECK(started == InstallerStart::started);
    // The child writes its command line and ends; wait for it for at most 20 s.
    std::string recorded;
    for (int i = 0; i < 200 && recorded.find("CLOSEAPPLICATIONS") == std::string::npos; ++i) {
        Sleep(100);
        recorded = readFile(probe);
    }
    // Looks for the whole run of switches, which checks their order and that none was quoted.
    VELL_CHECK(recorded.find("/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS") != std::string::npos);
    // Windows does not delete a program that is still running, so the child gets a moment to end
    // after writing.
    Sleep(200);
    DeleteFileW(installer.c_str());
    DeleteFileW(probe.c_str());
}

}  // namespace
