/*
 * Edits the account's description_html as raw HTML beside a rendered preview, saving as the seller
 * works. Toolbar actions, loaded templates and key releases in the field all end in
 * update_template, which writes through write_text, redraws the preview and tells the seller of a
 * refusal. m_html_read holds the trimmed text last agreed with the file, so a seller's edit can be
 * told from a save made elsewhere. m_refused holds the text last refused, so keys that change
 * nothing don't raise the box again. Both closeEvent and reject go through may_close, which tries
 * the write once more.
 */
#include "gui/classic/template_editor.h"

#include <QSignalBlocker>
#include <QColorDialog>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/base/logo_prompt.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "classic/start_template.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

const char* const kWindowTitle = "Template editor";
// What a screen reader calls the HTML field, which has no label on screen.
const char* const kEditorName = "Template HTML";
const char* const kTipTitle = "Will be replaced by the generated listing title.";
const char* const kTipDescription = "Will be replaced by the folder/category description you set in Quorvex.";
const char* const kTipImage =
    "Inserts {{image1}}, {{image2}}, ...\nThese will be replaced by your uploaded EPS item images.";
const char* const kTipLogo =
    "Insert an external logo image by URL (https://...). The image is included in your eBay description.";

// apply_font puts these names unquoted into font-family, which CSS accepts for names made of plain
// words, such as Times New Roman. A name with a word that starts with a digit would need quotes
// there.
const QStringList kFonts{"Segoe UI", "Arial", "Verdana", "Tahoma", "Times New Roman", "Georgia", "Courier New"};
// Bare numbers, since apply_font appends px. "16" has to stay in the list for the constructor's
// preselection to find it.
const QStringList kSizes{"12", "14", "16", "18", "20", "24", "28"};

// description_html as stored, trimmed ("" when missing).
QString stored_template_text(const Record& cfg) {
    // Trimming here sets the form that m_html_read and m_refused are compared in, so callers trim
    // the field's text before comparing it with this.
    const Record* v = find(cfg, "description_html");
    return v ? to_text(*v).trimmed() : QString();
}

// What the editor shows for a stored text: the default template when there is none.
QString shown_template_text(const QString& stored) {
    // A stored text of only spaces arrives here as "" and also gives the default, so a seller who
    // empties the field finds the default template at the next opening.
    return stored.isEmpty() ? QString::fromUtf8(logic::START_DEFAULT_TEMPLATE) : stored;
}

}  // namespace

StartTemplateEditor::StartTemplateEditor(QWidget* parent) : QDialog(parent) {
    setObjectName("qvStartTemplateEditor");
    // The dialog deletes itself once closed, so code that goes on after a message box must check a
    // QPointer before touching members.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kWindowTitle);
    setWindowModality(Qt::ApplicationModal);
    apply_app_icon(this);
    apply_theme(this);
    clamp_to_screen(this, {1060, 680}, {0, 0});

    // One snapshot feeds the writer, the template list and the first text, so all three agree even
    // if settings are saved meanwhile. m_own must be set before rebuild_template_list, which
    // dereferences it.
    const std::shared_ptr<const Record> opened = settings::shared().cfg;
    m_writer.take(*opened);
    m_own = opened;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);
    m_status = new SettingsStatus(m_writer, this);
    outer->addWidget(m_status);

    // Toolbar.
    auto* tools = new QHBoxLayout();
    auto button = [&](const QString& label, const char* name) {
        auto* b = new QPushButton(label, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in
        // one of the combo boxes could then click a toolbar button.
        b->setAutoDefault(false);
        tools->addWidget(b);
        return b;
    };
    QPushButton* bold = button("B", "qvBold");
    QPushButton* italic = button("I", "qvItalic");
    QPushButton* color = button("Color", "qvColor");
    auto* font_label = new QLabel("Font:", this);
    tools->addWidget(font_label);
    m_font = new QComboBox(this);
    label_field(font_label, m_font);
    m_font->addItems(kFonts);
    tools->addWidget(m_font);
    auto* size_label = new QLabel("Size:", this);
    tools->addWidget(size_label);
    m_size = new QComboBox(this);
    label_field(size_label, m_size);
    m_size->addItems(kSizes);
    m_size->setCurrentText("16");
    tools->addWidget(m_size);
    QPushButton* apply = button("Apply", "qvApplyFont");
    auto* sep = new QFrame(this);
    sep->setFrameShape(QFrame::VLine);
    tools->addWidget(sep);
    QPushButton* title = button("Title", "qvInsertTitle");
    QPushButton* desc = button("Description", "qvInsertDescription");
    QPushButton* image = button("Item image", "qvInsertImage");
    QPushButton* logo = button("Logo image...", "qvInsertLogo");
    tools->addStretch(1);
    outer->addLayout(tools);

    // Editor and preview, side by side with equal weight.
    auto* split = new QSplitter(Qt::Horizontal, this);
    m_editor = new QPlainTextEdit(split);
    m_editor->setObjectName("qvTemplateText");
    m_editor->setAccessibleName(kEditorName);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setFont(QFont("Segoe UI", 10));
    m_editor->setStyleSheet("QPlainTextEdit { background: #FFFFFF; color: #1F2A32; }");
    auto* right = new QWidget(split);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel("Preview", right);
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-family: 'Segoe UI'; font-size: 12pt; font-weight: bold;").arg(ACCENT));
    rl->addWidget(heading);
    m_preview = make_html_preview(right);
    m_preview->setObjectName("qvTemplatePreview");
    m_preview->setStyleSheet("QTextBrowser { background: #FFFFFF; color: #0E2230; }");
    rl->addWidget(m_preview, 1);
    split->addWidget(m_editor);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({520, 520});
    outer->addWidget(split, 1);

    // Templates.
    auto* bar = new QHBoxLayout();
    auto* template_label = new QLabel("Template:", this);
    bar->addWidget(template_label);
    m_templates = new QComboBox(this);
    label_field(template_label, m_templates);
    m_templates->setObjectName("qvTemplateList");
    m_templates->setMinimumContentsLength(26);
    m_templates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bar->addWidget(m_templates);
    auto* save = new QPushButton("Save as template...", this);
    save->setObjectName("qvSaveTemplate");
    save->setAutoDefault(false);
    auto* del = new QPushButton("Delete", this);
    del->setObjectName("qvDeleteTemplate");
    del->setAutoDefault(false);
    bar->addWidget(save);
    bar->addWidget(del);
    bar->addStretch(1);
    outer->addLayout(bar);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("qvCloseEditor");
    close->setAutoDefault(false);
    bottom->addWidget(close);
    outer->addLayout(bottom);

    // No name is passed, so nothing is selected: the stored text doesn't record which template it
    // came from.
    rebuild_template_list();
    // Templates saved in another window (or another running copy) are offered
    // too, and a template saved there replaces the text here unless the seller
    // has changed it in this editor.
    settings::listen_saved(this, [this] { follow_saved_settings(); });

    connect(bold, &QPushButton::clicked, this, [this] { wrap_selection("<strong>", "</strong>"); });
    connect(italic, &QPushButton::clicked, this, [this] { wrap_selection("<em>", "</em>"); });
    connect(color, &QPushButton::clicked, this, &StartTemplateEditor::pick_color);
    connect(apply, &QPushButton::clicked, this, &StartTemplateEditor::apply_font);
    connect(title, &QPushButton::clicked, this, &StartTemplateEditor::insert_title);
    connect(desc, &QPushButton::clicked, this, &StartTemplateEditor::insert_description);
    connect(image, &QPushButton::clicked, this, &StartTemplateEditor::insert_item_image);
    connect(logo, &QPushButton::clicked, this, &StartTemplateEditor::insert_logo);
    // activated fires only when the seller picks an entry, so rebuilding the list never loads a
    // template over the text. Picking the entry already selected fires too, which loads that
    // template afresh.
    connect(m_templates, &QComboBox::activated, this,
            [this](int index) { load_template(m_templates->itemText(index)); });
    connect(save, &QPushButton::clicked, this, &StartTemplateEditor::save_template);
    connect(del, &QPushButton::clicked, this, &StartTemplateEditor::delete_template);
    connect(close, &QPushButton::clicked, this, &StartTemplateEditor::close_editor);

    add_hover_tip(title, kTipTitle);
    add_hover_tip(desc, kTipDescription);
    add_hover_tip(image, kTipImage);
    add_hover_tip(logo, kTipLogo);

    const QString stored = stored_template_text(*opened);
    // Seeded with the stored text, not the shown one. With nothing stored the baseline is "" while
    // the field shows the default, so update_template below sees a change and writes it; seeded
    // with the default, it would find nothing to write.
    m_html_read = settings::FollowedValue<QString>(stored);
    m_editor->setPlainText(shown_template_text(stored));
    m_editor->installEventFilter(this);
    // Opening already writes what is shown, the default text where none is
    // stored (a refusal is told once the editor is up).
    update_template();
}

// Heard after this editor's own saves as well as those of other windows, so it must leave the
// field alone when the file merely repeats what is shown.
void StartTemplateEditor::follow_saved_settings() {
    // Another account's settings say nothing about this one's template: the
    // editor keeps what it shows, and its status line says why.
    if (!m_writer.live()) return;
    const settings::Shared l = settings::shared();
    // When the settings can't be read, the last good copy in m_own and the text on screen stay as
    // they are.
    if (l.state != settings::LoadState::Ok) return;
    m_own = l.cfg;
    {
        const QSignalBlocker block(m_templates);
        // currentText returns a copy taken before the list is cleared, so the selection survives
        // the rebuild. If that template was deleted elsewhere, findText gives -1 and nothing is
        // selected.
        rebuild_template_list(m_templates->currentText());
    }
    // Compared as stored (trimmed): the seller's own save of "Hello " is
    // heard back as "Hello", which is no change to put over the field.
    const QString shown = text().trimmed();
    const QString now = m_html_read.follow(shown, stored_template_text(*l.cfg));
    if (now != shown) {
        // setPlainText drops the cursor position and the undo history, so it runs only when the
        // text really differs. If the file now holds "", the default goes into the field and
        // update_template writes it.
        m_editor->setPlainText(shown_template_text(now));
        update_template();
    } else if (!m_html_read.changed(shown)) {
        // The file holds what the editor shows: nothing of the seller's is unsaved.
        m_refused.reset();
        m_status->set_unsaved({});
    }
}

QString StartTemplateEditor::text() const {
    QString t = m_editor->toPlainText();
    // Only one line feed goes: "a" followed by two of them keeps the first.
    if (t.endsWith('\n')) t.chop(1);
    return t;
}

bool StartTemplateEditor::write_text() {
    // Written only when it is not what the file held: closing the editor, or a
    // key that changes nothing, never puts back a text another copy saved.
    // Kept in the form the file is read back in (trimmed), so the notice of
    // this save finds nothing changed and leaves the seller's spaces and cursor.
    const QString shown = text();
    // The trimmed key is for comparing only; the text is written with its spaces. Adding just a
    // trailing space to a saved text leaves the key equal, so nothing is written.
    const QString key = shown.trimmed();
    // Also reached when the seller, after a refusal, types the text back to what the file holds:
    // nothing is unsaved any more, so the warning is cleared.
    if (!m_html_read.changed(key)) {
        m_refused.reset();
        m_status->set_unsaved({});
        return true;
    }
    if (!settings::written_ok(m_writer.update([&](Record& cfg) { cfg["description_html"] = shown.toStdString(); }))) {
        // The text stays for another try, and the editor says it is not saved.
        m_refused = key;
        m_status->set_unsaved(m_writer.refusal());
        return false;
    }
    // The baseline moves only after a successful write. Moved earlier, a refused text would count
    // as saved and may_close would let it go without asking.
    m_html_read.saved(key);
    m_refused.reset();
    m_status->set_unsaved({});
    return true;
}

// Draws the field's current text, saved or not. An exception leaves the previous preview standing,
// so a template that can't be rendered never stops the typing or saving.
void StartTemplateEditor::render_preview() {
    try {
        m_preview->setHtml(_sanitize_html_for_preview(logic::render_start_preview_unsanitized(text())));
    } catch (...) {
    }
}

bool StartTemplateEditor::update_template() {
    const bool saved = write_text();
    render_preview();
    // The box comes last because the editor can be closed and deleted while it is up. After it
    // only the local result is used, and callers too must not touch members after a false return
    // without checking that the editor still exists.
    if (!saved) tell_not_saved(this, m_writer.not_saved_text());
    return saved;
}

void StartTemplateEditor::insert_text(const QString& text) {
    // A selection, if there is one, is replaced by the inserted text.
    m_editor->textCursor().insertText(text);
    // Focus is set before update_template, since the editor may be gone once that returns.
    m_editor->setFocus();
    update_template();
}

// With "Sale" selected, Bold puts the strong tags around it; with no selection it inserts an empty
// pair and the cursor ends up after the closing tag.
void StartTemplateEditor::wrap_selection(const QString& prefix, const QString& suffix) {
    QTextCursor cur = m_editor->textCursor();
    if (cur.hasSelection()) {
        // selectedText separates lines with U+2029 instead of a line feed, so the separators are
        // turned back before the text is inserted again.
        cur.insertText(prefix + cur.selectedText().replace(QChar::ParagraphSeparator, '\n') + suffix);
    } else {
        cur.insertText(prefix + suffix);
        m_editor->setFocus();
    }
    // textCursor returned a copy, so the moved cursor has to be handed back to the editor.
    m_editor->setTextCursor(cur);
    update_template();
}

void StartTemplateEditor::insert_title() { insert_text("{{title}}"); }
void StartTemplateEditor::insert_description() { insert_text("{{description}}"); }
void StartTemplateEditor::insert_item_image() { insert_text(logic::next_image_tag(text())); }

void StartTemplateEditor::insert_logo() {
    if (const auto tag = ask_logo_image_tag(this)) insert_text(*tag);
}

void StartTemplateEditor::pick_color() {
    const QColor c = QColorDialog::getColor(Qt::black, this, "Pick a color");
    // Cancelling the colour dialog gives an invalid colour, and the text stays untouched. A valid
    // one is written as #rrggbb, so pure red becomes #ff0000.
    if (!c.isValid()) return;
    wrap_selection(QStringLiteral("<span style=\"color:%1\">").arg(c.name(QColor::HexRgb)), "</span>");
}

void StartTemplateEditor::apply_font() {
    wrap_selection(QStringLiteral("<span style=\"font-family:%1; font-size:%2px\">")
                       .arg(m_font->currentText(), m_size->currentText()),
                   "</span>");
}

// Reads m_own, so callers refresh that first when the settings have changed.
void StartTemplateEditor::rebuild_template_list(const QString& choose) {
    m_templates->clear();
    m_templates->addItems(logic::start_template_choices(*m_own));
    // Filling an empty combo box selects its first entry, so the index is set explicitly, to -1
    // when no name is given or the name isn't found.
    m_templates->setCurrentIndex(choose.isEmpty() ? -1 : m_templates->findText(choose));
}

void StartTemplateEditor::load_template(const QString& name) {
    // Entries starting with U+2500, a horizontal line character, are dividers in the list and not
    // templates.
    if (name.isEmpty() || name.startsWith(QChar(0x2500))) return;
    // Built-in names are looked up first, so a saved template with the same name could never be
    // loaded; save_template refuses such names for that reason.
    std::optional<QString> html = logic::start_builtin_template(name);
    if (!html) html = logic::saved_template_html(*m_own, name);
    if (!html) return;
    // Replaces the whole field, and update_template then stores the result as the account's
    // description_html.
    m_editor->setPlainText(*html);
    update_template();
}

// Stores the field's text under a name, next to the other saved templates; description_html isn't
// written here.
void StartTemplateEditor::save_template() {
    const auto answer = _qv_askstring(this, "Save template", "Name for this template:", {}, {}, "Save");
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    if (logic::is_start_builtin_name(name)) {
        QMessageBox::warning(this, "Template opslaan",
                             QStringLiteral("'%1' is een ingebouwd template en kan niet overschreven worden.").arg(name));
        return;
    }
    const QString html = text();
    if (!saved_or_told(this, m_writer, m_writer.update([&](Record& cfg) { logic::put_saved_template(cfg, name, html); })))
        return;
    // m_own is a read-only snapshot from before the save. Without a fresh one the new name would
    // be missing from the list and could not be selected.
    m_own = settings::shared().cfg;
    rebuild_template_list(name);
}

void StartTemplateEditor::delete_template() {
    // With nothing selected the name is empty, which leads to the same message as a divider or a
    // built-in template.
    const QString name = m_templates->currentIndex() < 0 ? QString() : m_templates->currentText();
    if (name.isEmpty() || name.startsWith(QChar(0x2500)) || logic::is_start_builtin_name(name)) {
        QMessageBox::information(this, "Delete", "Select a custom saved template first.");
        return;
    }
    if (QMessageBox::question(this, "Delete template", QStringLiteral("Delete template '%1'?").arg(name)) !=
        QMessageBox::Yes)
        return;
    // Only the named template is removed; the text in the field stays, even if it was loaded from
    // that template.
    if (!saved_or_told(this, m_writer, m_writer.update([&](Record& cfg) { logic::remove_saved_template(cfg, name); })))
        return;
    m_own = settings::shared().cfg;
    rebuild_template_list();
}

void StartTemplateEditor::close_editor() { close(); }

bool StartTemplateEditor::may_close() {
    // QDialog::closeEvent calls reject on a visible dialog, so a single close can come through
    // here twice. The flag keeps the second pass from asking the seller again.
    if (m_closing_anyway) return true;
    // Written once more; a text the store still refuses is not dropped
    // without the seller's word.
    if (write_text()) return true;
    QPointer<StartTemplateEditor> self(this);
    // The question runs its own event loop, in which the editor can be destroyed; self is checked
    // before the flag is written to a member.
    if (!close_anyway(this, m_writer.not_saved_text()) || !self) return false;
    m_closing_anyway = true;
    return true;
}

void StartTemplateEditor::closeEvent(QCloseEvent* ev) {
    if (!may_close()) {
        ev->ignore();
        return;
    }
    QDialog::closeEvent(ev);
}

// Escape arrives here without a close event, so the check in closeEvent alone would let it drop an
// unsaved text.
void StartTemplateEditor::reject() {
    if (may_close()) QDialog::reject();
}

bool StartTemplateEditor::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == m_editor && ev->type() == QEvent::KeyRelease) {
        // A key that changed nothing since the seller was told (the key that
        // answered the box, an arrow) is no new change to save.
        if (m_refused && *m_refused == text().trimmed()) return QDialog::eventFilter(obj, ev);
        QPointer<StartTemplateEditor> self(this);
        // True stops the event here, because passing it on would call a method of a deleted
        // editor. If the editor survived the box, the event goes on as usual.
        if (!update_template() && !self) return true;  // closed while its box was up
    } else if (auto* b = qobject_cast<QPushButton*>(obj)) {
        if (ev->type() == QEvent::Enter) {
            if (!m_tip) {
                // Made on first use and shared by all buttons that have a tip. The ToolTip flag
                // makes it a window of its own, so the dialog's edges don't clip it, while the
                // parent still deletes it.
                m_tip = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
                m_tip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #1F2A32; font-family: 'Segoe UI';"
                                                    " font-size: 8pt; padding: 4px 6px; border: 1px solid #c9a640; }")
                                         .arg(ACCENT_BG));
                m_tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            }
            m_tip->setText(b->property("qvHoverTip").toString());
            m_tip->adjustSize();
            // Placed in screen coordinates, two pixels under the button's lower left corner: for a
            // button 24 pixels high, at y = 26 measured from its top.
            m_tip->move(b->mapToGlobal(QPoint(0, b->height() + 2)));
            m_tip->show();
        } else if (ev->type() == QEvent::Leave || ev->type() == QEvent::Hide) {
            // Hide is handled as well as Leave, since a button that disappears under the pointer
            // would otherwise leave its tip on screen.
            if (m_tip) m_tip->hide();
        }
    }
    return QDialog::eventFilter(obj, ev);
}

void StartTemplateEditor::add_hover_tip(QPushButton* button, const QString& text) {
    // The text travels with the button as a property, so eventFilter can serve every button
    // without a table of tips.
    button->setProperty("qvHoverTip", text);
    button->installEventFilter(this);
}

// Uses show, not exec, so the caller carries on while the editor is open. The returned pointer
// dangles once the editor closes and deletes itself; a caller that keeps it needs a QPointer.
StartTemplateEditor* open_start_template_editor(QWidget* parent) {
    auto* editor = new StartTemplateEditor(parent);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

}  // namespace qv::gui
