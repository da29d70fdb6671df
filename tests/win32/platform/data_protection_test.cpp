#include "platform/win32/data_protection.h"

#include "check.h"

namespace {

using vell::win32::protectForUser;
using vell::win32::unprotectForUser;

// A refresh token with Persian text in UTF-8, so bytes beyond ASCII make the trip too.
const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MTB9.sig-\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";

VELL_TEST(DataProtection, RoundTrip) {
    const auto blob = protectForUser(token);
    VELL_CHECK(blob.has_value());
    if (!blob) return;
    VELL_CHECK(blob->find("eyJhbGci") == std::string::npos);
    VELL_CHECK_EQ(unprotectForUser(*blob).value_or("<refused>"), token);
    const auto empty = protectForUser("");
    VELL_CHECK(empty.has_value());
    if (empty) VELL_CHECK_EQ(unprotectForUser(*empty).value_or("<refused>"), std::string());
}

VELL_TEST(DataProtection, TamperedOrForeignBlobsAreRefused) {
    const auto blob = protectForUser(token);
    VELL_CHECK(blob.has_value());
    if (!blob) return;
    // The encrypted data and the signature at the end of the blob; Wine checks only those
    // (Windows also refuses a changed header).
    for (size_t at : {blob->size() - 40, blob->size() - 25, blob->size() - 1}) {
        vell::test::Scope scope("byte " + std::to_string(at));
        std::string tampered = *blob;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x5A);
        VELL_CHECK(!unprotectForUser(tampered).has_value());
    }
    VELL_CHECK(!unprotectForUser(blob->substr(0, blob->size() / 2)).has_value());
    VELL_CHECK(!unprotectForUser(token).has_value());
    VELL_CHECK(!unprotectForUser("").has_value());
}

}  // namespace
