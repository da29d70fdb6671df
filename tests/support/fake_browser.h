#pragma once

#include "platform/browser.h"

#include <functional>
#include <vector>

namespace vell::test {

// Records the addresses it is asked to open; can refuse, or run a hook (e.g. play the user).
class FakeBrowser final : public Browser {
public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        if (onOpen) onOpen(url);
        return succeed;
    }

    std::vector<QUrl> opened;
    bool succeed = true;
    std::function<void(const QUrl&)> onOpen;
};

}  // namespace vell::test
