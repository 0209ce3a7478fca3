#pragma once
// The small pieces of the item-specifics editor: a combobox whose list
// narrows to the typed prefix, the tooltip over the aspects table, the
// editor's named styles and its window sizing.

#include <QComboBox>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;

namespace qv::gui {

// Rows whose value comes from title codes.
inline constexpr const char* DANGER = "#FF5A5A";

// An editable (or pick-only) combobox whose dropdown list is the part of its
// full value list that begins with the text shown, ignoring case. The filter
// never changes, completes or selects the typed text, and never opens or
// closes the list.
class AutoCompleteCombobox : public QComboBox {
public:
    explicit AutoCompleteCombobox(QWidget* parent, const QStringList& all_values = {}, bool editable = true);

    // Replaces the full list and shows it whole.
    void set_all_values(const QStringList& values);
    const QStringList& all_values() const { return _all_values; }
    // The dropdown list as it stands.
    QStringList shown_values() const;
    // Runs on Enter (also the keypad's) and on a pick from the list.
    void set_on_commit(std::function<void()> fn) {
        m_on_enter = fn;
        m_on_pick = std::move(fn);
    }
    // Runs on Enter only; a pick from the list just shows the value.
    void set_on_enter(std::function<void()> fn) {
        m_on_enter = std::move(fn);
        m_on_pick = nullptr;
    }
    // Shows a text: typed into an editable box, picked (ignoring case) in a pick-only one.
    void set_text(const QString& text);

    void _apply_values(const QStringList& values);
    void _on_key_release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList _all_values;
    std::function<void()> m_on_enter;
    std::function<void()> m_on_pick;
};

// A borderless window near the pointer with one line of text; one at a time.
class SpecTooltip {
public:
    explicit SpecTooltip(QWidget* widget, QString bg = "#25353d", QString fg = "#ffffff");
    ~SpecTooltip();
    SpecTooltip(const SpecTooltip&) = delete;
    SpecTooltip& operator=(const SpecTooltip&) = delete;

    // Shows the text with its top left corner at (x + 12, y + 12) on the
    // screen; an empty text only hides the tooltip.
    void show(const QString& text, int x, int y);
    void hide();
    // The tooltip window now shown, nullptr when none is.
    QLabel* tip() const;

private:
    QWidget* m_widget;
    QPointer<QLabel> m_tip;
    QString m_bg;
    QString m_fg;
};

// The editor's named styles on a window: "H1.TLabel", "Accent.TLabel",
// "Muted.TLabel", "Accent.TButton", "Spec.Treeview", "Band.TFrame".
void _apply_styles(QWidget* window);


}  // namespace qv::gui
