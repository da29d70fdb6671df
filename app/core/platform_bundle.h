#pragma once

#include "platform/browser.h"
#include "platform/preference_store.h"
#include "platform/token_protection.h"

#include "core/base/clock.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vell {

// The platform layers the hub builds its services over: the real ones in the program, fakes in
// tests. The references must outlive the hub.
struct Platform {
    PreferenceStore& preferences;
    Clock& clock = Clock::system();
    Browser& browser = Browser::system();
    // Makes the sessions' token protection; empty for the platform's own.
    std::function<std::unique_ptr<TokenProtection>()> tokenProtection = {};
    // The REST base address; empty for the build setting.
    QString apiBase = {};
    // The real-time address; none derives it from the API base.
    std::optional<QUrl> realtimeAddress = std::nullopt;
};

}  // namespace vell
