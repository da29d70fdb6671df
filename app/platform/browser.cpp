/*
 * Hands addresses to the desktop through QDesktopServices, behind one shared Browser object made
 * on first use.
 */
#include "platform/browser.h"

#include <QDesktopServices>

namespace vell {

namespace {
class DesktopBrowser final : public Browser {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
}  // namespace

Browser& Browser::system() {
    static DesktopBrowser browser;
    return browser;
}

}  // namespace vell
