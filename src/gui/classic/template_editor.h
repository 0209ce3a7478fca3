#pragma once
// The batch's description template editor, opened from the batch settings
// window: HTML on the left, a live preview on the right. Every change is
// written to description_html at once, so the editor has only "Close".

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

#include "settings/account_writer.h"
#include "settings/followed_value.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace qv::gui {

class SettingsStatus;

class StartTemplateEditor : public QDialog {
    Q_OBJECT
public:
    explicit StartTemplateEditor(QWidget* parent);

    // The editor text without its final line feed.
    QString text() const;
    QPlainTextEdit* editor() const { return m_editor; }
    QComboBox* template_list() const { return m_templates; }
    QTextBrowser* preview() const { return m_preview; }

    // Writes the text to description_html and redraws the preview. False when
    // the store refused it: the seller was told in a box, the text stays for
    // another try, and the editor may be gone by the time this returns.
    bool update_template();
    // Puts text at the cursor, or around the selection.
    void insert_text(const QString& text);
    void wrap_selection(const QString& prefix, const QString& suffix);

    void insert_title();
    void insert_description();
    void insert_item_image();
    void insert_logo();
    void pick_color();
    void apply_font();
    void load_template(const QString& name);
    void save_template();
    void delete_template();
    // Closes; a text the store still refuses is not dropped without the
    // seller's word (close_anyway), else the editor stays open for another try.
    void close_editor();

    SettingsStatus* status() const { return m_status; }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    void reject() override;

private:
    // Writes the text when it is not what the file holds; false when the
    // store refused it (nothing told yet).
    bool write_text();
    // Closing: the text written once more, or the seller's word to lose it.
    bool may_close();
    void render_preview();
    void follow_saved_settings();
    void rebuild_template_list(const QString& choose = {});
    void add_hover_tip(QPushButton* button, const QString& text);

    QPlainTextEdit* m_editor = nullptr;
    QTextBrowser* m_preview = nullptr;
    QComboBox* m_font = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_templates = nullptr;
    QPointer<QLabel> m_tip;
    // description_html as the editor last took it from the file or saved it.
    settings::FollowedValue<QString> m_html_read;
    settings::AccountWriter m_writer;  // the account whose template the editor opened on
    // That account's settings as last read: the saved templates offered.
    std::shared_ptr<const Record> m_own;
    // The text (as stored, trimmed) whose save was refused last: a key that
    // changes nothing is no new change to save.
    std::optional<QString> m_refused;
    SettingsStatus* m_status = nullptr;
    bool m_closing_anyway = false;  // the seller chose to close with the text unsaved
};

// Opens the editor over parent (input grabbed) and returns at once.
StartTemplateEditor* open_start_template_editor(QWidget* parent);

}  // namespace qv::gui
