/*
 * Edits one profile on a private copy, m_working, while m_opened keeps the record as it was at the
 * start. Most fields wait for a save button, but a category pick is stored at once by on_pick and
 * remembered in m_picked, so that a later save writes it again. The list of conditions depends on
 * the category of the active site, so it is fetched on a worker at opening and again after a pick
 * for that site. save writes the picks and the fields that differ from m_opened, save_as_new
 * writes everything collected, and both then close the dialog and reload the owner.
 */
#include "gui/profiles/profile_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <string_view>

#include "server/server_client.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/category_pickers.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/settings_account.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/profiles_look.h"
#include "base/async.h"

namespace qv::gui {

using mapper::chars;
using mapper::set_look;

namespace {

// What a screen reader calls the description field, which the switch above it introduces.
constexpr const char* DESC_NAME = "Description template HTML";
constexpr const char* DESC_TIP =
    "  Used for listings under this profile when a single listing does not have its own description.";

// Replaces all entries with signals blocked, so a refill reaches no listener as if something had
// been chosen.
void fill_combo(QComboBox* box, const logic::Choice& choice) {
    QSignalBlocker block(box);
    box->clear();
    for (const auto& item : choice.items) box->addItem(item.text, item.data);
    box->setCurrentIndex(choice.current);
}

// The label of a row, naming `field` for a screen reader (nothing: a row
// without a field of its own).
QLabel* row_label(const QString& text, QWidget* parent, QWidget* field = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance('0') * 14);
    if (field) label_field(l, field);
    return l;
}

}  // namespace

// A profile that is not an object is edited as an empty one. The writer is tied to the owner's
// account, or without an owner to the account in the settings loaded now, and every write of this
// dialog goes through it.
ProfileEditorDialog::ProfileEditorDialog(CategoryMapperWindow* owner, const Record& profile)
    : QDialog(owner),
      m_owner(owner),
      m_working(profile.is_object() ? profile : Record::object()),
      m_writer(owner ? owner->writer() : settings::AccountWriter(mapper::_load_cfg())) {
    setObjectName("qvProfileEditor");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setModal(false);
    const Record* name_v = qv::find(m_working, "name");
    setWindowTitle("Edit Profile - " + (name_v ? to_text(*name_v) : logic::record_id(m_working)));
    clamp_to_screen(this, {820, 640}, {680, 520});
    mapper::_apply_styles(this);
    apply_app_icon(this);

    // Without a profiles window the dialog works for the site "NL".
    m_active_site = owner ? owner->_site.toUpper() : QStringLiteral("NL");
    m_profile_site = trimmed_text_at(m_working, "site").toUpper();
    // The name at opening, passed to the category picker as its starting text. Later typing in the
    // name field does not change it.
    m_seed = trimmed_text_at(m_working, "name");
    m_stored_label = trimmed_text_at(m_working, "condition_label");
    m_stored_code = trimmed_text_at(m_working, "condition_code");
    // "condition_id" is read only when "condition_code" is missing or blank.
    if (m_stored_code.isEmpty()) m_stored_code = trimmed_text_at(m_working, "condition_id");
    // Taken before any code can change m_working and not touched afterwards in this file;
    // changed_keys measures every field against it.
    m_opened = m_working;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    m_status = new SettingsStatus(m_writer, this);
    outer->addWidget(m_status);
    auto* header = new QHBoxLayout();
    if (QLabel* logo = mapper::_place_logo(this, 40, 40)) header->addWidget(logo);
    auto* h = new QLabel("Edit Profile", this);
    set_look(h, "H2.TLabel");
    header->addWidget(h);
    header->addStretch(1);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    m_rows = new QGridLayout(body);
    m_rows->setHorizontalSpacing(8);
    // Category rows use columns 0 to 3. The stretch in column 4 takes the remaining width, so
    // their buttons stay next to the text.
    m_rows->setColumnStretch(4, 1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 1. Name
    m_name = new QLineEdit(trimmed_text_at(m_working, "name"), body);
    m_name->setObjectName("qvProfileName");
    m_name->setMinimumWidth(chars(m_name, 38));
    _bind_entry_context_menu(m_name);
    // Label and field share a grid row: the label uses m_next_row as it is and the field's line
    // advances it. Swapping the two lines would put them on different rows.
    m_rows->addWidget(row_label("Name:", body, m_name), m_next_row, 0);
    m_rows->addWidget(m_name, m_next_row++, 1, 1, 4, Qt::AlignLeft);

    // 2. Listing settings
    m_ls_choice = new QComboBox(body);
    m_ls_choice->setObjectName("qvProfileListingSettings");
    m_ls_choice->setMinimumWidth(chars(m_ls_choice, 34));
    auto* ls_edit = new QPushButton("Edit settings...", body);
    auto* ls_new = new QPushButton("New settings...", body);
    auto* ls_row = new QHBoxLayout();
    ls_row->addWidget(m_ls_choice);
    ls_row->addWidget(ls_edit);
    ls_row->addWidget(ls_new);
    ls_row->addStretch(1);
    m_rows->addWidget(row_label("Listing settings:", body, m_ls_choice), m_next_row, 0);
    m_rows->addLayout(ls_row, m_next_row++, 1, 1, 4);
    // The combo is still empty here, so this first fill happens whatever the state of the writer.
    fill_listing_settings_choice(trimmed_text_at(m_working, "listing_settings_profile_id"));
    connect(ls_edit, &QPushButton::clicked, this, [this] { edit_listing_settings(false); });
    connect(ls_new, &QPushButton::clicked, this, [this] { edit_listing_settings(true); });

    // 3. One category row per site
    for (const auto& site : logic::profile_editor_sites(m_active_site, m_profile_site, m_working)) {
        add_category_row(site);
    }

    // 4. Condition
    m_condition = new QComboBox(body);
    m_condition->setObjectName("qvProfileCondition");
    m_condition->setMinimumWidth(chars(m_condition, 28));
    m_rows->addWidget(row_label("Condition (default):", body, m_condition), m_next_row, 0);
    m_rows->addWidget(m_condition, m_next_row++, 1, 1, 4, Qt::AlignLeft);
    // No options have been fetched yet, so the list is built from the stored label and code alone
    // until show_conditions fills it again.
    fill_combo(m_condition, logic::condition_choice({}, m_stored_label, m_stored_code, m_stored_label));
    // `activated` is emitted only when the user picks an entry, not when code sets the index, so
    // refilling the list never marks the condition as touched.
    connect(m_condition, &QComboBox::activated, this, [this] { m_condition_touched = true; });

    // 5. Store category
    m_store = new QComboBox(body);
    m_store->setObjectName("qvProfileStoreCategory");
    m_store->setMinimumWidth(chars(m_store, 28));
    m_rows->addWidget(row_label("Store category:", body, m_store), m_next_row, 0);
    m_rows->addWidget(m_store, m_next_row++, 1, 1, 4, Qt::AlignLeft);
    fill_combo(m_store, logic::store_category_choice(logic::store_category_options(mapper::_load_cfg()),
                                                     trimmed_text_at(m_working, "store_category_id"),
                                                     trimmed_text_at(m_working, "store_category_name")));

    // 6. Description switch and tip
    m_desc_enabled = new QCheckBox("Enable description template", body);
    m_desc_enabled->setObjectName("qvProfileDescEnabled");
    const Record* de = qv::find(m_working, "description_enabled");
    // On for a boolean true or a number other than zero. A missing value or one stored as text
    // leaves the box unchecked.
    m_desc_enabled->setChecked(de && ((de->is_boolean() && de->get<bool>()) || (de->is_number() && de->get<double>())));
    auto* tip = new QLabel(DESC_TIP, body);
    set_look(tip, "Muted.TLabel");
    tip->setWordWrap(true);
    m_rows->addWidget(m_desc_enabled, m_next_row++, 0, 1, 5);
    m_rows->addWidget(tip, m_next_row++, 0, 1, 5);

    // 7. Description HTML
    const Record* html = qv::find(m_working, "description_html");
    m_desc = new QPlainTextEdit(html ? to_text(*html) : QString(), body);
    m_desc->setObjectName("qvProfileDescription");
    m_desc->setAccessibleName(DESC_NAME);
    // Room for nine lines of text at the current font, plus 12 pixels for frame and margins.
    m_desc->setFixedHeight(m_desc->fontMetrics().lineSpacing() * 9 + 12);
    m_rows->addWidget(m_desc, m_next_row++, 0, 1, 5);
    m_rows->setRowStretch(m_next_row, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* save_b = new QPushButton("Save", this);
    save_b->setObjectName("qvProfileSave");
    set_look(save_b, "Accent.TButton");
    auto* copy_b = new QPushButton("Save as new profile", this);
    auto* cancel_b = new QPushButton("Cancel", this);
    for (auto* b : {save_b, copy_b, cancel_b}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);
    connect(save_b, &QPushButton::clicked, this, [this] { save(); });
    connect(copy_b, &QPushButton::clicked, this, [this] { save_as_new(); });
    connect(cancel_b, &QPushButton::clicked, this, &QDialog::close);

    // Comes last because the answer is written into the condition combo, which must exist by then.
    load_conditions();
    // Puts the focus on the dialog itself, so no field is active when it opens.
    setFocus();
}

ProfileEditorDialog::~ProfileEditorDialog() = default;

// Adds the row of one site at m_next_row. The label is kept by site in m_category_labels so that
// on_pick can rewrite its text without rebuilding the row.
void ProfileEditorDialog::add_category_row(const QString& site) {
    QWidget* body = m_rows->parentWidget();
    const Record entry = logic::profile_category_entry(m_working, site, m_profile_site);
    auto* shown = new QLabel(logic::category_entry_text(entry), body);
    shown->setObjectName("qvCategory_" + site);
    shown->setMinimumWidth(chars(shown, 30));
    set_look(shown, "Muted.TLabel");
    auto* change = new QPushButton("Change...", body);
    change->setObjectName("qvChange_" + site);
    auto* specifics = new QPushButton("Item specifics...", body);
    m_rows->addWidget(row_label(QString("eBay cat. (%1):").arg(site), body), m_next_row, 0);
    m_rows->addWidget(shown, m_next_row, 1);
    m_rows->addWidget(change, m_next_row, 2);
    m_rows->addWidget(specifics, m_next_row++, 3);
    m_category_labels[site] = shown;

    connect(change, &QPushButton::clicked, this, [this, site] {
        // The callback holds a guarded pointer: a pick that arrives after this dialog has been
        // deleted does nothing.
        QPointer<ProfileEditorDialog> self(this);
        _popup_category_picker(
            this, site,
            [self, site](const logic::CategoryPick& pick) {
                if (self) self->on_pick(site, pick);
            },
            m_seed.isEmpty() ? std::nullopt : std::optional<QString>(m_seed));
    });
    connect(specifics, &QPushButton::clicked, this, [this, site] {
        if (m_owner) m_owner->_open_aspects(m_working, this, site);
    });
}

// Puts the pick into m_working, notes the written keys in m_picked, redraws the label of the site
// and stores the change right away. Cancel therefore does not take back a pick that was stored.
void ProfileEditorDialog::on_pick(const QString& site, const logic::CategoryPick& pick) {
    const Record written = logic::apply_category_pick(m_working, site, m_active_site, pick.to_record());
    for (auto it = written.begin(); it != written.end(); ++it) {
        // Merged site by site, because each pick brings its own "category_ids". Replacing the
        // whole object would make a pick for one site drop an earlier pick for another from what
        // Save writes. Other keys simply take the latest value.
        if (it.key() == "category_ids") {
            if (!m_picked.contains("category_ids")) m_picked["category_ids"] = Record::object();
            for (auto s = it.value().begin(); s != it.value().end(); ++s) m_picked["category_ids"][s.key()] = s.value();
        } else {
            m_picked[it.key()] = it.value();
        }
    }
    if (auto* label = m_category_labels[site]) {
        label->setText(logic::category_entry_text(object_at(object_at(m_working, "category_ids"), to_std(site).c_str())));
    }
    // Stored at once; a write that was refused is told, and Save writes it again.
    const QString id = logic::record_id(m_working);
    // Without an owner or a record id nothing is written here and nothing counts as refused; the
    // pick stays in m_picked for a later save.
    const bool refused = m_owner && !id.trimmed().isEmpty() &&
                         !m_owner->_update_profile_in_cfg(m_writer, id, written, m_working);
    // The conditions follow the category of the active site only, so picks for other sites need no
    // new fetch. This also runs after a refused write, since m_working already holds the new
    // category.
    if (site == m_active_site) load_conditions();
    if (!refused) return;
    m_status->set_unsaved(m_writer.refusal());
    mapper::report_save_failure(this, m_writer);
}

// Asks for the conditions of the active site's category without blocking the dialog. The worker
// gets copies of category and site and uses no member.
void ProfileEditorDialog::load_conditions() {
    const QString category = logic::active_category_id(m_working, m_active_site, m_profile_site);
    const QString site = m_active_site;
    // Numbers the requests so that only the latest one counts. If a pick starts request 5 while 4
    // is still running, the reply to 4 finds 5 in m_condition_generation and is dropped, whichever
    // arrives first.
    const int generation = ++m_condition_generation;
    run_async(
        this,
        [category, site] {
            // No category means no request. A failed fetch also ends in an empty list, and the
            // combo then falls back to the stored condition, without a message.
            if (category.isEmpty()) return std::vector<logic::ConditionOption>{};
            try {
                return logic::fetch_condition_options(api::ServerConfig::from_config(), category, site);
            } catch (...) {
                return std::vector<logic::ConditionOption>{};
            }
        },
        [this, generation](std::vector<logic::ConditionOption> options) {
            if (generation == m_condition_generation) show_conditions(options);
        });
}

// Refills the list without losing the seller's choice: once they have picked an entry, its text is
// carried over, and until then the label stored in the profile is.
void ProfileEditorDialog::show_conditions(const std::vector<logic::ConditionOption>& options) {
    const QString current = m_condition_touched ? m_condition->currentText() : m_stored_label;
    fill_combo(m_condition, logic::condition_choice(options, m_stored_label, m_stored_code, current));
}

void ProfileEditorDialog::fill_listing_settings_choice(const QString& linked_id) {
    // Another account's listing settings are never offered for this account's profile.
    if (m_ls_choice->count() > 0 && !m_writer.live()) return;
    fill_combo(m_ls_choice, logic::listing_settings_choice(
                                logic::read_listing_settings_records(mapper::_load_cfg()), linked_id));
}

// Opens the listing-settings editor for a new record or for the selected one. It returns at once,
// and the outcome arrives through on_saved.
void ProfileEditorDialog::edit_listing_settings(bool create) {
    if (!m_owner) return;
    QPointer<ProfileEditorDialog> self(this);
    auto on_saved = [self](const Record& saved) {
        // The other editor is not modal, so this dialog may be gone when it saves.
        if (!self) return;
        const QString id = logic::record_id(saved);
        // Links the profile to the saved record in memory only. The link reaches the settings with
        // a save of this dialog, where it differs from the one in m_opened.
        self->m_working["listing_settings_profile_id"] = to_std(id);
        self->fill_listing_settings_choice(id);
    };
    if (create) {
        QString name = m_name->text().trimmed();
        // A profile without a name gives a new record called "Profile settings".
        if (name.isEmpty()) name = "Profile";
        m_owner->_open_listing_settings_profile_dialog(m_owner->_default_listing_settings_profile(name + " settings"),
                                                       on_saved);
        return;
    }
    QString id = m_ls_choice->currentData().toString();
    // With nothing or the first entry selected, the record linked in m_working is opened instead,
    // if there is one.
    if (m_ls_choice->currentIndex() <= 0 || id.isEmpty()) id = trimmed_text_at(m_working, "listing_settings_profile_id");
    auto rec = m_owner->_listing_settings_profile_by_id(id);
    if (id.isEmpty() || !rec) {
        QMessageBox::information(this, "Listing settings", "Create a listing settings profile first.");
        return;
    }
    m_owner->_open_listing_settings_profile_dialog(*rec, on_saved);
}

// Reads all fields, copies them into m_working and returns them together with the picks. So it has
// a side effect: after it runs, m_working matches the form even if the write that follows is
// refused.
Record ProfileEditorDialog::_collect() {
    Record keys = Record::object();
    QString name = m_name->text().trimmed();
    if (name.isEmpty()) name = "Unnamed";
    keys["name"] = to_std(name);
    // A listing-settings profile deleted while the dialog was open is no longer a choice.
    QString ls_id = m_ls_choice->currentData().toString();
    if (!ls_id.isEmpty() &&
        !logic::find_record_by_id(logic::read_listing_settings_records(mapper::_load_cfg()), ls_id)) {
        ls_id.clear();
    }
    keys["listing_settings_profile_id"] = to_std(ls_id);
    keys["description_enabled"] = m_desc_enabled->isChecked();
    keys["description_html"] = to_std(m_desc->toPlainText().trimmed());
    // The visible text is stored as the label and the data of the same entry as the code, so the
    // two cannot drift apart. The store category below works the same way.
    keys["condition_label"] = to_std(m_condition->currentText().trimmed());
    keys["condition_code"] = to_std(m_condition->currentData().toString());
    keys["store_category_name"] = to_std(m_store->currentText().trimmed());
    keys["store_category_id"] = to_std(m_store->currentData().toString());
    // Runs before the picks are added to `keys`, as on_pick has already put those into m_working.
    for (auto it = keys.begin(); it != keys.end(); ++it) m_working[it.key()] = it.value();
    for (auto it = m_picked.begin(); it != m_picked.end(); ++it) {
        if (it.key() != "category_ids") keys[it.key()] = it.value();
    }
    // Holds only the sites picked in this dialog, not all the sites in m_working.
    if (m_picked.contains("category_ids")) keys["category_ids"] = m_picked["category_ids"];
    return keys;
}

namespace {

// A field's value as Save compares it: the switch as on or off, the rest as trimmed text.
QString field_compared(const Record& r, const char* key) {
    // A missing switch and an unchecked box both give "0", so a profile that never had the key is
    // not given one just by being saved.
    if (std::string_view(key) == "description_enabled") return is_truthy(qv::find(r, key)) ? "1" : "0";
    return trimmed_text_at(r, key);
}

}  // namespace

// Returns the part of _collect that Save should write. Because m_opened never moves, a second try
// after a refused write finds the same differences again.
Record ProfileEditorDialog::changed_keys() {
    const Record all = _collect();
    // Only what this dialog changes is written: a field it shows as it was
    // opened keeps what another window stored meanwhile, and the categories
    // are those picked here.
    Record keys = Record::object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // Picked keys are included without a comparison, so a pick whose immediate write was
        // refused gets another chance. With no picks and only the name edited, the result holds
        // just "name".
        const bool picked = it.key() == "category_ids" || m_picked.contains(it.key());
        if (picked || field_compared(all, it.key().c_str()) != field_compared(m_opened, it.key().c_str())) keys[it.key()] = it.value();
    }
    return keys;
}

// Updates the stored profile with the changed keys. Without an owner there is nothing to write
// through, and the call ends like a refused write: the dialog stays open and false is returned.
bool ProfileEditorDialog::save() {
    const Record keys = changed_keys();
    // Into the account the editor opened on: another copy may have switched
    // accounts meanwhile, and this profile is none of the other seller's.
    if (!m_owner || !m_owner->_update_profile_in_cfg(m_writer, logic::record_id(m_working), keys, m_working)) {
        m_status->set_unsaved(m_writer.refusal());
        mapper::report_save_failure(this, m_writer);
        return false;
    }
    // Copied before close(), after which this dialog's members must no longer be relied on.
    QPointer<CategoryMapperWindow> owner(m_owner);
    close();
    if (owner) owner->_reload();
    return true;
}

bool ProfileEditorDialog::save_as_new() {
    // Takes every field and not just the changed ones, because the new profile has no stored
    // version that could supply the rest.
    const Record keys = _collect();
    // Goes straight to the settings, so unlike save it also works without an owner; only the
    // reload at the end needs one.
    const bool ok = mapper::update_cfg(m_writer, [&](Record& cfg) { logic::save_profile_as_new(cfg, m_working, keys); });
    if (!ok) {
        m_status->set_unsaved(m_writer.refusal());
        mapper::report_save_failure(this, m_writer);
        return false;
    }
    QPointer<CategoryMapperWindow> owner(m_owner);
    close();
    if (owner) owner->_reload();
    return true;
}

}  // namespace qv::gui
