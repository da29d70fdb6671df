/*
 * Hashes files with SHA-256 through the Windows CryptoAPI and starts an installer if its hash
 * matches the expected one. Both public functions open the file with openShared, keep it in a
 * Handle that closes it on return, and pass the raw handle to hashOpenFile. Starting adds the
 * comparison and the process creation, both made while that Handle is still alive. A file that
 * cannot be opened or hashed gives failed, and a differing digest gives badHash.
 */
#include "platform/win32/installer_start.h"

#include <windows.h>
#include <wincrypt.h>

namespace vell::win32 {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : _h(h) {}
    ~Handle() {
        if (valid()) CloseHandle(_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null, so both count as
    // no handle.
    bool valid() const { return _h && _h != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _h; }

private:
    HANDLE _h;
};

HANDLE openShared(const std::wstring& path) {
    // Readers may share; writers and deleters may not until the handle is closed.
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads from the handle's current position to the end, so the caller must pass a freshly opened
// file. The provider and hash objects are released on failure too, which is why errors leave the
// loop by a flag and not by a return.
std::optional<std::string> hashOpenFile(HANDLE file) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return std::nullopt;
    std::optional<std::string> result;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        std::vector<unsigned char> buffer(1 << 16);
        bool ok = true;
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
                ok = false;
                break;
            }
            // A successful read of zero bytes marks the end of the file; an empty file gets here
            // at once and still yields a digest.
            if (read == 0) break;
            if (!CryptHashData(hash, buffer.data(), read, 0)) {
                ok = false;
                break;
            }
        }
        unsigned char digest[32] = {};
        DWORD length = sizeof(digest);
        if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == 32) {
            static const char hex[] = "0123456789abcdef";
            std::string text;
            for (unsigned char byte : digest) {
                // High half first: byte 0xAF gives 10 and 15, written as "af", so 32 bytes become
                // 64 characters.
                text += hex[byte >> 4];
                text += hex[byte & 15];
            }
            result = text;
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return result;
}

// Changes ASCII letters only, which is enough for hex and does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<std::string> sha256OfFile(const std::wstring& path) {
    Handle file(openShared(path));
    if (!file.valid()) return std::nullopt;
    return hashOpenFile(file.get());
}

InstallerStart startVerifiedInstaller(const std::wstring& path, const std::string& sha256,
                                      const std::vector<std::wstring>& arguments) {
    Handle file(openShared(path));
    if (!file.valid()) return InstallerStart::failed;
    const auto digest = hashOpenFile(file.get());
    if (!digest) return InstallerStart::failed;
    // The computed digest is lower-case already, so only the expected one needs converting.
    if (*digest != lower(sha256)) return InstallerStart::badHash;

    // The path is quoted; the switches are fixed words without spaces or quotes.
    std::wstring commandLine = L"\"" + path + L"\"";
    for (const auto& argument : arguments) commandLine += L" " + argument;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return InstallerStart::failed;
    }
    // The installer is not waited for: started means that its process was created, not that it
    // finished.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return InstallerStart::started;
}

}  // namespace vell::win32
