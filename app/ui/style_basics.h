#pragma once

#include "core/palette.h"

#include <QColor>

#include <chrono>

namespace vell {

// What every style struct is made of; kit_styles.h and the widgets' own style headers use it.

// A color of the current palette: `palette.*role`.
using PaletteRole = QColor LumvanePalette::*;
using Millis = std::chrono::milliseconds;

template <class Style, class Edit>
Style derive(Style base, Edit edit) {
    edit(base);
    return base;
}

}  // namespace vell
