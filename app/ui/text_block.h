#pragma once

#include "ui/text_style.h"

#include <QWidget>

#include <functional>

namespace vell {

struct LumvanePalette;

// A block of plain text in one style, coloured from the current palette, wrapped at the width it is
// given. Text from the service or other users is safe here: nothing is read as markup.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    using StyleFor = std::function<TextStyle(const LumvanePalette&)>;

    TextBlock(QString text, StyleFor style, TextLayoutOptions layout = {.alignment = Qt::AlignLeading | Qt::AlignTop, .wrap = true},
              QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);

    bool hasHeightForWidth() const override { return _layout.wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle _style() const;
    TextStyle _measureStyle() const;

    QString _text;
    StyleFor _styleFor;
    TextLayoutOptions _layout;
};

}  // namespace vell
