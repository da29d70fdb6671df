#pragma once

#include "ui/abstract_button.h"
#include "ui/dropdown_styles.h"
#include "ui/popup_menu.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace vell {

class PopupMenu;

struct DropdownItem {
    QString label;      // plain text
    QVariant value;
    QString detail{};   // small muted text after the label; empty for none
    bool operator==(const DropdownItem&) const = default;
};

// A box showing the chosen entry that opens the kit's popup menu of all entries under itself,
// as wide as the box. Value-driven like the toggles: a choice only asks through the chosen
// callback, and the box shows what the owner sets with setValue (never reported). A value that
// matches no entry shows the first entry. Without a callback it is disabled.
class Dropdown : public AbstractButton {
    Q_OBJECT
public:
    using Chosen = std::function<void(const QVariant& value)>;

    explicit Dropdown(QWidget* parent = nullptr, const DropdownStyle& style = st::dropdown);

    void setItems(std::vector<DropdownItem> items);
    const std::vector<DropdownItem>& items() const { return _items; }
    void setValue(const QVariant& value);
    QVariant value() const { return _value; }
    // The entry shown: the one with the value, else the first; -1 without entries.
    int shownIndex() const;
    void setChosenCallback(Chosen chosen);

    // Opens the menu (what a click does); the menu open now, or none.
    PopupMenu* openMenu();
    PopupMenu* menu() const { return _menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void onStateChanged(State was, Source source) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DropdownStyle _st;
    std::vector<DropdownItem> _items;
    QVariant _value;
    Chosen _chosen;
    QPointer<PopupMenu> _menu;
};

}  // namespace vell
