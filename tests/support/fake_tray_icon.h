#pragma once

#include "platform/tray_icon.h"

#include <vector>

namespace vell::test {

// A tray that records what it was given; tests emit its signals to click it.
class FakeTrayIcon final : public TrayIcon {
public:
    bool setIcon(const QString& path) override {
        iconPath = path;
        return iconReadable;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setMenu(const std::vector<TrayMenuItem>& items) override {
        menu = items;
        ++menuBuilds;
    }
    void popUpMenu() override { ++popUps; }
    void remove() override { removed = true; }
    bool isAvailable() const override { return available; }

    QString iconPath;
    bool iconReadable = true;
    QString toolTip;
    std::vector<TrayMenuItem> menu;
    int menuBuilds = 0;
    int popUps = 0;
    bool removed = false;
    bool available = true;
};

}  // namespace vell::test
