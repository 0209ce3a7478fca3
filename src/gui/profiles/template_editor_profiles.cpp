/*
 * Edits a description template as HTML beside a live preview and hands the outcome to a callback.
 * The toolbar changes the text through insert and wrap, and each change of the text redraws the
 * preview. "Use template" stores the text as the result and closes the window; closing deletes it,
 * and the destructor makes the one call to the callback, with no value if nothing was stored. The
 * list of saved templates comes from the shared settings and is rebuilt after a save or delete
 * here and when another window saves. The blocking variant wraps the same window in a local event
 * loop.
 */
#include "gui/profiles/template_editor_profiles.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

#include "gui/base/dialog_compact.h"
#include "gui/base/logo_prompt.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/base/settings_account.h"
#include "gui/profiles/profiles_look.h"
#include "profiles/template_editor_profiles.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"

namespace qv::gui {

namespace tpl = logic::profile_templates;
using mapper::set_look;

namespace {

// What a screen reader calls the HTML field, which has no label on screen.
constexpr const char* EDITOR_NAME = "Template HTML";

// Owns itself: WA_DeleteOnClose deletes it once closed, and a parent deletes it earlier if it goes
// first. Both ways end in the destructor, so the callback must not rely on the parent still being
// whole.
class ProfileTemplateEditor : public QWidget {
public:
    ProfileTemplateEditor(QWidget* parent, const QString& initial, std::function<void(std::optional<QString>)> done)
        : QWidget(parent, Qt::Window), m_done(std::move(done)) {
        setObjectName("qvProfileTemplateEditor");
        setAttribute(Qt::WA_DeleteOnClose, true);
        // With a parent the window is a dialog that belongs to it; without one it is an ordinary
        // window.
        setWindowFlag(Qt::Dialog, parent != nullptr);
        setWindowTitle("Template editor");
        clamp_to_screen(this, {1060, 680}, {900, 560});
        mapper::_apply_styles(this);
        apply_app_icon(this);

        auto* outer = new QVBoxLayout(this);
        // Says so when another account's settings are live: its saved templates are not offered here.
        outer->addWidget(new SettingsStatus(m_writer, this));
        outer->setContentsMargins(10, 10, 10, 10);

        // 1. Toolbar
        auto* bar = new QHBoxLayout();
        // Puts a button at the end of the toolbar, so the order of the calls is the order on
        // screen. The clicks are connected further down, once the editor and the lists exist.
        auto tool = [&](const QString& text, const char* name = nullptr) {
            auto* b = new QPushButton(text, this);
            b->setAutoDefault(false);
            if (name) b->setObjectName(name);
            bar->addWidget(b);
            return b;
        };
        auto* bold = tool("B", "qvTplBold");
        auto* italic = tool("I", "qvTplItalic");
        // Just wide enough for one letter: with a digit of 7 pixels, 7 * 3 + 20 = 41.
        for (auto* b : {bold, italic}) b->setFixedWidth(b->fontMetrics().horizontalAdvance('0') * 3 + 20);
        QFont bf = bold->font();
        bf.setBold(true);
        bold->setFont(bf);
        QFont itf = italic->font();
        itf.setItalic(true);
        italic->setFont(itf);
        auto* color = tool("Color");
        auto* family_label = new QLabel("Font:", this);
        bar->addWidget(family_label);
        m_family = new QComboBox(this);
        label_field(family_label, m_family);
        m_family->addItems(tpl::FONT_FAMILIES());
        bar->addWidget(m_family);
        auto* size_label = new QLabel("Size:", this);
        bar->addWidget(size_label);
        m_size = new QComboBox(this);
        label_field(size_label, m_size);
        m_size->addItems(tpl::FONT_SIZES());
        // The list is not editable, so if it has no "16" this changes nothing and the first size
        // stays chosen.
        m_size->setCurrentText("16");
        bar->addWidget(m_size);
        auto* apply = tool("Apply");
        auto* sep = new QFrame(this);
        sep->setFrameShape(QFrame::VLine);
        bar->addWidget(sep);
        auto* title = tool("Title", "qvTplTitle");
        auto* description = tool("Description", "qvTplDescription");
        auto* image = tool("Item image", "qvTplImage");
        auto* logo = tool("Logo image...", "qvTplLogo");
        bar->addStretch(1);
        outer->addLayout(bar);

        // 2. Editor and preview
        auto* split = new QSplitter(Qt::Horizontal, this);
        m_editor = new QPlainTextEdit(split);
        m_editor->setObjectName("qvTplEditor");
        m_editor->setAccessibleName(EDITOR_NAME);
        m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_editor->setFont(QFont("Segoe UI", 10));
        // Set before textChanged is connected, so this does not draw the preview; the constructor
        // does so itself at its end.
        m_editor->setPlainText(initial);
        auto* right = new QWidget(split);
        auto* rl = new QVBoxLayout(right);
        rl->setContentsMargins(6, 0, 0, 0);
        auto* ph = new QLabel("Preview", right);
        set_look(ph, "H2.TLabel");
        rl->addWidget(ph);
        m_preview = make_html_preview(right);
        m_preview->setObjectName("qvTplPreview");
        rl->addWidget(m_preview, 1);
        split->addWidget(m_editor);
        split->addWidget(right);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 1);
        outer->addWidget(split, 1);

        // 3. Template bar
        auto* tbar = new QHBoxLayout();
        auto* choice_label = new QLabel("Template:", this);
        tbar->addWidget(choice_label);
        m_choice = new QComboBox(this);
        label_field(choice_label, m_choice);
        m_choice->setObjectName("qvTplChoice");
        m_choice->setMinimumWidth(m_choice->fontMetrics().horizontalAdvance('0') * 26 + 24);
        tbar->addWidget(m_choice);
        auto* save_t = new QPushButton("Save as template...", this);
        auto* delete_t = new QPushButton("Delete", this);
        for (auto* b : {save_t, delete_t}) {
            b->setAutoDefault(false);
            tbar->addWidget(b);
        }
        tbar->addStretch(1);
        outer->addLayout(tbar);

        // 4. Use / Cancel
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* use = new QPushButton("Use template", this);
        use->setObjectName("qvTplUse");
        set_look(use, "Accent.TButton");
        auto* cancel = new QPushButton("Cancel", this);
        for (auto* b : {use, cancel}) {
            b->setAutoDefault(false);
            buttons->addWidget(b);
        }
        outer->addLayout(buttons);

        rebuild_choice({});
        // Templates saved in another window are offered too.
        settings::listen_saved(this, [this] {
            // Keeps the user's choice across the rebuild. While another account's settings are
            // live the list is left alone, so that account's templates do not slip in.
            if (m_writer.live()) rebuild_choice(m_choice->currentText());
        });

        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { refresh_preview(); });
        connect(bold, &QPushButton::clicked, this, [this] { wrap("<strong>", "</strong>"); });
        connect(italic, &QPushButton::clicked, this, [this] { wrap("<em>", "</em>"); });
        connect(color, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(Qt::black, this, "Pick a color");
            // The colour is invalid when the dialog was cancelled, and the text then stays as it
            // is.
            if (!c.isValid()) return;
            wrap(QString("<span style=\"color:%1\">").arg(c.name()), "</span>");
        });
        connect(apply, &QPushButton::clicked, this, [this] {
            // Arial and 16 give font-family:Arial; font-size:16px. Both values go into one arg
            // call, so a percent sign in the first could not be taken for the place of the second.
            wrap(QString("<span style=\"font-family:%1; font-size:%2px\">")
                     .arg(m_family->currentText(), m_size->currentText()),
                 "</span>");
        });
        connect(title, &QPushButton::clicked, this, [this] { insert("{{title}}"); });
        connect(description, &QPushButton::clicked, this, [this] { insert("{{description}}"); });
        // The tag is worked out from the text as it stands at the click, so it can depend on the
        // images already in it.
        connect(image, &QPushButton::clicked, this, [this] { insert(tpl::next_image_tag(editor_text())); });
        connect(logo, &QPushButton::clicked, this, [this] {
            if (const auto tag = ask_logo_image_tag(this)) insert(*tag);
        });
        // Qt sends activated only for a choice made by the user, so filling the list from code
        // does not replace the text being edited. An entry that yields no HTML leaves the editor
        // alone too; otherwise the whole text is replaced.
        connect(m_choice, &QComboBox::activated, this, [this] {
            auto html = tpl::html_for_choice(*m_own, m_choice->currentText());
            if (!html) return;
            m_editor->setPlainText(*html);
            refresh_preview();
        });
        connect(save_t, &QPushButton::clicked, this, [this] { save_template(); });
        connect(delete_t, &QPushButton::clicked, this, [this] { delete_template(); });
        connect(use, &QPushButton::clicked, this, [this] { finish(editor_text()); });
        // Closes without setting m_result, so the callback receives no value, just as with the
        // window's own close button.
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });

        refresh_preview();
        m_editor->setFocus();
    }

    ~ProfileTemplateEditor() override {
        // Members are still alive in the destructor's body, so m_result can be read here. This is
        // the single place that reports, whichever way the window ended.
        if (m_done) m_done(m_result);
    }

    QString editor_text() const { return m_editor->toPlainText(); }

private:
    void finish(const QString& text) {
        // Must be set before close, which leads to the destructor that passes it on.
        m_result = text;
        close();
    }

    void refresh_preview() {
        // The sanitizer comes last so that what rendering put into the template passes through it
        // as well. Only the preview gets this version; the editor's text is not touched.
        m_preview->setHtml(_sanitize_html_for_preview(tpl::render_preview(editor_text())));
    }

    void insert(const QString& text) {
        // Goes in at the cursor and replaces a selection if there is one. The focus then returns
        // from the button to the editor, so typing can go on.
        m_editor->insertPlainText(text);
        m_editor->setFocus();
        refresh_preview();
    }

    // Puts the two tags around the selection: "sale" becomes <strong>sale</strong>. With nothing
    // selected the empty pair is inserted, and the cursor ends behind the closing tag.
    void wrap(const QString& prefix, const QString& suffix) {
        QTextCursor c = m_editor->textCursor();
        // Qt gives line breaks inside a selection as U+2029, which must become newlines again
        // before the text is put back.
        const QString selected = c.selectedText().replace(QChar::ParagraphSeparator, '\n');
        c.insertText(prefix + selected + suffix);
        // textCursor returned a copy, so the new position has to be handed back to the editor.
        m_editor->setTextCursor(c);
        m_editor->setFocus();
        refresh_preview();
    }

    // The saved templates offered: those of the editor's account, as last read
    // while its settings were live.
    void rebuild_choice(const QString& show) {
        // When another account is live, m_own keeps the last record read for this one, and the
        // list is built from that.
        if (m_writer.live()) m_own = settings::shared(settings::Pair::CategoryMapping).cfg;
        // Clearing and filling move the current index several times; blocked, none of these steps
        // is announced.
        QSignalBlocker block(m_choice);
        m_choice->clear();
        m_choice->addItems(tpl::choice_values(*m_own));
        // An empty name, or one no longer in the list, gives -1, which shows no choice.
        m_choice->setCurrentIndex(show.isEmpty() ? -1 : m_choice->findText(show));
    }

    void save_template() {
        auto name = _qv_askstring(this, "Save template", "Name for this template:", {}, {}, "Save");
        if (!name || name->trimmed().isEmpty()) return;
        // " Blue " is saved as "Blue", and the check for built-in names sees the trimmed form as
        // well.
        const QString n = name->trimmed();
        if (tpl::is_builtin(n)) {
            QMessageBox::warning(this, "Template", QString("'%1' is a built-in template and cannot be overwritten.").arg(n));
            return;
        }
        const QString html = editor_text();
        // On failure the method ends before the rebuild, so the list, the choice and the edited
        // text stay as they were.
        if (!mapper::update_cfg(m_writer, [&](Record& cfg) { tpl::save_template(cfg, n, html); })) {
            mapper::report_save_failure(this, m_writer);
            return;
        }
        rebuild_choice(n);
    }

    void delete_template() {
        // Copied before the question is asked, so the name shown is the name deleted even if the
        // list is rebuilt while the box is open.
        const QString n = m_choice->currentText();
        if (n.isEmpty() || n.startsWith('-') || tpl::is_builtin(n)) {
            QMessageBox::information(this, "Delete", "Select a custom saved template first.");
            return;
        }
        if (QMessageBox::question(this, "Delete template", QString("Delete template '%1'?").arg(n)) != QMessageBox::Yes) {
            return;
        }
        if (!mapper::update_cfg(m_writer, [&](Record& cfg) { tpl::delete_template(cfg, n); })) {
            mapper::report_save_failure(this, m_writer);
            return;
        }
        // Leaves nothing chosen. The editor keeps its text, even if it came from the deleted
        // template.
        rebuild_choice({});
    }

    std::function<void(std::optional<QString>)> m_done;
    // Empty until finish runs. An empty editor accepted with "Use template" gives an empty string
    // here, which is not the same as no value.
    std::optional<QString> m_result;
    // The account whose saved templates the editor opened on.
    std::shared_ptr<const Record> m_own = settings::shared(settings::Pair::CategoryMapping).cfg;
    // Built from *m_own, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    settings::AccountWriter m_writer{*m_own};
    QPlainTextEdit* m_editor = nullptr;
    QTextBrowser* m_preview = nullptr;
    QComboBox* m_family = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_choice = nullptr;
};

}  // namespace

// Returns at once. The pointer is for reaching the open window, not for deleting it, and it
// dangles after the close unless held in a QPointer.
QWidget* show_profile_template_editor(QWidget* parent, const QString& initial_html,
                                      std::function<void(std::optional<QString>)> done) {
    auto* w = new ProfileTemplateEditor(parent, initial_html, std::move(done));
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

std::optional<QString> open_profile_template_editor(QWidget* parent, const QString& initial_html) {
    // Shared with the callback, because the window can outlive this call if the loop ends for
    // another reason, such as the application quitting. The callback then still has a valid place
    // to write to.
    auto result = std::make_shared<std::optional<QString>>();
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    show_profile_template_editor(parent, initial_html, [result, guard](std::optional<QString> r) {
        *result = std::move(r);
        // The guard turns null when the loop on the stack is gone, so a late callback does not
        // touch it.
        if (guard) guard->quit();
    });
    // Runs until the editor is destroyed. The window is not made modal, so other windows keep
    // responding meanwhile and the caller's state may have changed on return.
    loop.exec();
    return *result;
}

}  // namespace qv::gui
