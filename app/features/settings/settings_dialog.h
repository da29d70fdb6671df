#pragma once

#include "features/screens.h"
#include "features/settings/settings_styles.h"

#include "ui/painted_list.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QScrollArea;

namespace vell {

class FeedbackForm;
class FileDialog;
class VellApp;

// One entry of the section list.
struct SettingsSection {
    QString label;
    QString icon;
};

inline constexpr int settingsSectionCount = 7;
// The sections in their order; `--settings-demo=` counts these positions.
const std::array<SettingsSection, settingsSectionCount>& settingsSections();
// The section whose content a position shows: the nearest one for a position outside the list.
int shownSectionOf(int position);

// Where the dialog gets what the platform gives; tests pass their own.
struct SettingsDialogOptions {
    FileDialog* files = nullptr;  // the photo's open-file dialog; none: the system's
};

namespace detail {

struct SectionEntry {
    int position = 0;
    QString label;
    QString icon;
    bool selected = false;
    bool operator==(const SectionEntry&) const = default;
};

class SectionRows final : public KeyedRows<SectionEntry> {
public:
    const QWidget* paletteSource = nullptr;  // the view whose palette the rows are painted in

    int rowHeight(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const RowPaint& paint) const override;

protected:
    QString keyOf(const SectionEntry& entry) const override { return QString::number(entry.position); }
};

}  // namespace detail

// The settings dialog's body, inside the large dialog frame (which gives the title "تنظیمات"
// and the close button): the section list, a thin divider and the shown section's content.
// Each section reads its services when it is made and follows their notifications in place,
// so a focused field, an open menu or a dragged slider is never rebuilt under the user.
class SettingsDialog : public QWidget {
    Q_OBJECT
public:
    // `section` is the position to show first; one outside the list shows the nearest
    // section's content with no entry selected. `signOut` runs after the dialog closed; none
    // only closes it.
    SettingsDialog(VellApp& app, SignOutAction signOut, int section, SettingsDialogOptions options = {},
                   QWidget* parent = nullptr, const SettingsDialogStyle& style = st::settingsDialog);
    ~SettingsDialog() override;

    VellApp& app() const { return _app; }
    int section() const { return _section; }
    // Shows the section at `position` from its top.
    void setSection(int position);
    // The shown section's own widget (under its heading).
    QWidget* sectionWidget() const { return _sectionWidget; }
    QString heading() const;
    PaintedList* sectionList() const { return _list; }
    const std::vector<detail::SectionEntry>& entries() const { return _rows.rows(); }
    QScrollArea* contentArea() const { return _scroll; }
    FeedbackForm& feedback() const { return *_feedback; }

    // Closes the dialog, then starts the sign-out.
    void signOut();
    void close();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void sectionChanged(int position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _makeSection(int shown);

    VellApp& _app;
    SignOutAction _signOut;
    SettingsDialogOptions _options;
    const SettingsDialogStyle& _st;
    int _section = 0;
    detail::SectionRows _rows;
    PaintedList* _list = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _sectionWidget;
    QPointer<QWidget> _headingBlock;
    FeedbackForm* _feedback = nullptr;
};

// Opens the dialog over `context` on the section `section` and completes when it closes.
QCoro::Task<void> openSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut, int section,
                                     SettingsDialogOptions options = {});

}  // namespace vell
