/*
 * Wraps the two DPAPI calls, copying each result into a string and freeing the buffer Windows
 * allocated. Both directions pass the same entropy text; if it changed, existing blobs could no
 * longer be opened.
 */
#include "platform/win32/data_protection.h"

#include <windows.h>
#include <dpapi.h>

namespace vell::win32 {

namespace {

// Ties the blobs to this program: another program of the same user needs this text as well.
constexpr char entropyText[] = "CorvantineVell.tokens.v1";

// Borrows the bytes without copying, so they must outlive the blob; the const_cast only satisfies
// the field's type.
DATA_BLOB blobOf(std::string_view bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

}  // namespace

std::optional<std::string> protectForUser(std::string_view plain) {
    // The size goes into a 32-bit field, and this limit keeps the cast from cutting it.
    if (plain.size() > 0x7fffffffu) return std::nullopt;
    DATA_BLOB input = blobOf(plain);
    DATA_BLOB entropy = blobOf(std::string_view(entropyText, sizeof(entropyText) - 1));
    DATA_BLOB output{};
    // With UI forbidden the call fails instead of showing a prompt.
    if (!CryptProtectData(&input, L"Corvantine Vell", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        return std::nullopt;
    }
    std::string blob(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return blob;
}

std::optional<std::string> unprotectForUser(std::string_view blob) {
    if (blob.empty() || blob.size() > 0x7fffffffu) return std::nullopt;
    DATA_BLOB input = blobOf(blob);
    DATA_BLOB entropy = blobOf(std::string_view(entropyText, sizeof(entropyText) - 1));
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        return std::nullopt;
    }
    std::string plain(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // Wipes the plain text before the memory returns to the heap; the returned copy is the
    // caller's to handle.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return plain;
}

}  // namespace vell::win32
