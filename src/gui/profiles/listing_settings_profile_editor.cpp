/*
 * Edits one listing-settings record on a private copy, m_working, and writes it back through the
 * writer of one account. Opening with a site, changing the site and pressing the refresh button
 * all lead to load_policies, which fetches on a worker, stores the lists in the settings and lets
 * fill_policy_choices rebuild the three policy combos from those settings, not from the reply.
 * m_loading and the load timer decide together whether an unknown site reads as loading or as
 * having no policies. Save compares the form with the snapshot taken at the end of the
 * constructor, so the fields must be filled before that snapshot.
 */
#include "gui/profiles/listing_settings_profile_editor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "server/server_client.h"
#include "gui/profiles/category_mapping.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/settings_account.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/profiles_look.h"
#include "gui/profiles/template_editor_profiles.h"
#include "profiles/listing_settings_rules.h"
#include "profiles/own_changes.h"
#include "profiles/profiles.h"
#include "settings/config.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"
#include "base/async.h"

namespace qv::gui {

using mapper::chars;
using mapper::set_look;

namespace {

// Also quoted in the note about a failed load, so the button and the note that refers to it keep
// the same wording.
constexpr const char* REFRESH_TEXT = "Refresh policies...";
constexpr const char* FETCHING_TEXT = "Fetching...";
constexpr const char* LOADING_POLICIES = "Loading policies...";
constexpr const char* NO_POLICIES = "(no policies loaded for this site)";
// Every site change starts this wait again, so stepping quickly through several sites ends in one
// load, for the last of them.
constexpr int DEBOUNCE_MS = 300;
// The wait before the timer looks again when a load is still running.
constexpr int BUSY_RETRY_MS = 500;

// Selects `value`, adding it at the top when the list lacks it. A stored value outside the
// standard list is therefore shown and saved back as it was instead of turning into the first
// entry. The match is exact and case-sensitive, and an empty value becomes a blank entry in the
// same way.
void set_combo_value(QComboBox* box, const QString& value) {
    int at = box->findText(value);
    if (at < 0) {
        box->insertItem(0, value);
        at = 0;
    }
    box->setCurrentIndex(at);
}

// What the worker hands back to the dialog's thread. `error` stays empty when `ok` is true, and
// `writer` is the worker's own copy, so the outcome of the write is read from here and not from
// m_writer.
struct LoadResult {
    bool ok = false;
    QString error;
    settings::AccountWriter writer;  // the write, seen from the dialog's thread
};

}  // namespace

// A record that is not an object is edited as an empty one. The account is fixed here for the life
// of the dialog: the owner's, or without an owner the one in the settings loaded now.
ListingSettingsProfileEditor::ListingSettingsProfileEditor(CategoryMapperWindow* owner, const Record& settings_profile,
                                                           std::function<void(const Record&)> on_saved)
    : QDialog(owner),
      m_owner(owner),
      m_working(settings_profile.is_object() ? settings_profile : Record::object()),
      m_on_saved(std::move(on_saved)),
      m_writer(owner ? owner->writer() : settings::AccountWriter(mapper::_load_cfg())) {
    setObjectName("qvListingSettingsEditor");
    // Closing also deletes the dialog, which is why code that runs an event loop or goes on after
    // close() must not count on its members.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setModal(false);
    QString title = trimmed_text_at(m_working, "name");
    if (title.isEmpty()) title = logic::record_id(m_working);
    if (title.isEmpty()) title = "new";
    setWindowTitle("Listing Settings - " + title);
    clamp_to_screen(this, {780, 700}, {700, 560});
    mapper::_apply_styles(this);
    apply_app_icon(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    // Must be set before on_site_changed runs below: fill_policy_choices dereferences m_own and
    // replaces it only while the writer is live.
    m_own = settings::shared(settings::Pair::CategoryMapping).cfg;
    m_status = new SettingsStatus(m_writer, this);
    outer->addWidget(m_status);
    auto* header = new QHBoxLayout();
    if (QLabel* logo = mapper::_place_logo(this, 28, 28)) header->addWidget(logo);
    auto* h = new QLabel("Listing Settings", this);
    set_look(h, "H2.TLabel");
    header->addWidget(h);
    header->addStretch(1);
    outer->addLayout(header);

    auto* grid = new QGridLayout();
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance('0') * 20);
        return l;
    };
    // Appends one labelled row and advances `row`, which the lambdas share with the code around
    // them. The label is returned so that a caller can hide it along with its field.
    auto add_row = [&](const QString& text, QWidget* field, QWidget* extra = nullptr) {
        QLabel* l = label(text);
        label_field(l, field);
        grid->addWidget(l, row, 0);
        if (extra) {
            auto* box = new QHBoxLayout();
            box->addWidget(field);
            box->addWidget(extra);
            box->addStretch(1);
            grid->addLayout(box, row, 1);
        } else {
            grid->addWidget(field, row, 1, Qt::AlignLeft);
        }
        ++row;
        return l;
    };

    m_name = new QLineEdit(trimmed_text_at(m_working, "name"), this);
    m_name->setObjectName("qvLsName");
    m_name->setMinimumWidth(chars(m_name, 42));
    _bind_entry_context_menu(m_name);
    add_row("Name:", m_name);

    m_site = new QComboBox(this);
    m_site->setObjectName("qvLsSite");
    m_site->addItems(logic::LISTING_SETTINGS_SITES());
    m_site->setMinimumWidth(chars(m_site, 8) + 20);
    // Upper case matches how the site is read everywhere else here, so a stored "de" selects "DE".
    // A record without a site shows a blank entry, which on_site_changed takes as nothing to load.
    set_combo_value(m_site, trimmed_text_at(m_working, "site").toUpper());
    m_refresh = new QPushButton(REFRESH_TEXT, this);
    m_refresh->setObjectName("qvLsRefresh");
    m_refresh->setAutoDefault(false);
    // Measured while the button shows its longer text, so it does not shrink when the shorter
    // "Fetching..." replaces it.
    m_refresh->setMinimumWidth(m_refresh->sizeHint().width());
    add_row("Site (country):", m_site, m_refresh);
    m_policy_note = new QLabel(this);
    m_policy_note->setObjectName("qvLsPolicyNote");
    set_look(m_policy_note, "Muted.TLabel");
    m_policy_note->setWordWrap(true);
    // The note can contain the text of an error, so characters such as "<" must appear as they are
    // and not be read as markup.
    m_policy_note->setTextFormat(Qt::PlainText);
    m_policy_note->hide();
    grid->addWidget(m_policy_note, row++, 1);

    m_type = new QComboBox(this);
    m_type->setObjectName("qvLsType");
    m_type->addItems(logic::LISTING_TYPES());
    m_type->setMinimumWidth(chars(m_type, 20));
    QString type = trimmed_text_at(m_working, "listing_type");
    set_combo_value(m_type, type.isEmpty() ? QStringLiteral("fixedprice") : type);
    add_row("Listing type:", m_type);

    m_duration = new QComboBox(this);
    m_duration->setObjectName("qvLsDuration");
    m_duration->addItems(logic::AUCTION_DURATIONS());
    m_duration->setMinimumWidth(chars(m_duration, 8) + 20);
    QString duration = trimmed_text_at(m_working, "duration");
    set_combo_value(m_duration, duration.isEmpty() ? QStringLiteral("7") : duration);
    // Label and field are both kept, because on_type_changed has to show or hide the whole row.
    m_duration_row[0] = add_row("Duration (days):", m_duration);
    m_duration_row[1] = m_duration;

    const char* policy_labels[] = {"Shipping policy:", "Return policy:", "Payment policy:"};
    const char* policy_names[] = {"qvLsShipping", "qvLsReturn", "qvLsPayment"};
    // The index order shipping, return, payment is shared with form(), and fill_policy_choices
    // uses the same index into POLICY_KINDS, so all three must change together. The boxes stay
    // empty until on_site_changed fills them at the end of the constructor.
    for (int i = 0; i < 3; ++i) {
        m_policy[i] = new QComboBox(this);
        m_policy[i]->setObjectName(policy_names[i]);
        m_policy[i]->setMinimumWidth(chars(m_policy[i], 38));
        m_policy[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QLabel* policy_label = label(policy_labels[i]);
        label_field(policy_label, m_policy[i]);
        grid->addWidget(policy_label, row, 0);
        grid->addWidget(m_policy[i], row++, 1);
    }

    m_location = new QLineEdit(trimmed_text_at(m_working, "location"), this);
    m_location->setObjectName("qvLsLocation");
    m_location->setMinimumWidth(chars(m_location, 42));
    add_row("Location:", m_location);
    m_postal = new QLineEdit(trimmed_text_at(m_working, "postal_code"), this);
    m_postal->setObjectName("qvLsPostal");
    m_postal->setMinimumWidth(chars(m_postal, 20));
    add_row("Postal code:", m_postal);
    const Record* vat = qv::find(m_working, "vat_percent");
    auto vat_n = vat ? to_number(*vat) : std::nullopt;
    // A missing, null or zero rate is shown as "0.0". Any other value keeps its stored text, even
    // if it does not read as a number.
    m_vat = new QLineEdit((!vat || vat->is_null() || (vat_n && *vat_n == 0.0)) ? QStringLiteral("0.0") : to_text(*vat), this);
    m_vat->setObjectName("qvLsVat");
    m_vat->setFixedWidth(chars(m_vat, 10));
    add_row("VAT %:", m_vat);
    for (auto* e : {m_location, m_postal, m_vat}) _bind_entry_context_menu(e);

    m_desc_preview = new QLabel(this);
    m_desc_preview->setObjectName("qvLsDescPreview");
    set_look(m_desc_preview, "Muted.TLabel");
    m_desc_preview->setWordWrap(true);
    m_desc_preview->setMaximumWidth(420);
    m_desc_preview->setTextFormat(Qt::PlainText);
    auto* open_editor = new QPushButton("Open editor...", this);
    open_editor->setAutoDefault(false);
    auto* desc_box = new QHBoxLayout();
    desc_box->addWidget(m_desc_preview);
    desc_box->addWidget(open_editor, 0, Qt::AlignTop);
    desc_box->addStretch(1);
    grid->addWidget(label("Description template:"), row, 0, Qt::AlignTop);
    grid->addLayout(desc_box, row++, 1);
    // The empty row after the last field takes the spare height, which keeps the fields together
    // at the top.
    grid->setRowStretch(row, 1);
    outer->addLayout(grid, 1);
    redraw_description();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* save_b = new QPushButton("Save", this);
    save_b->setObjectName("qvLsSave");
    set_look(save_b, "Accent.TButton");
    auto* copy_b = new QPushButton("Save as new", this);
    auto* cancel_b = new QPushButton("Cancel", this);
    for (auto* b : {save_b, copy_b, cancel_b}) {
        // Without this, Enter in a text field would press one of the buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    m_load_timer = new QTimer(this);
    m_load_timer->setSingleShot(true);
    connect(m_load_timer, &QTimer::timeout, this, [this] {
        // A site changed during a load waits here until that load has finished. m_load_asked is
        // left alone meanwhile, so the later load still knows that the seller asked for it.
        if (m_loading) {
            m_load_timer->start(BUSY_RETRY_MS);
            return;
        }
        // The flag is handed over and cleared in one step, so it counts for this load only.
        load_policies(std::exchange(m_load_asked, false));
    });

    // Connected after the combos got their stored values, so filling them above does not pass for
    // a change by the seller.
    connect(m_site, &QComboBox::currentTextChanged, this, [this] { on_site_changed(true); });
    connect(m_type, &QComboBox::currentTextChanged, this, [this] { on_type_changed(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { load_policies(); });
    connect(open_editor, &QPushButton::clicked, this, [this] {
        // The template editor waits with the event loop running: this dialog
        // may be closed meanwhile, taking the template editor along. Opened
        // from the listings manager the editor has no profiles window.
        QPointer<ListingSettingsProfileEditor> self(this);
        const QString html = trimmed_text_at(m_working, "description_html");
        auto result = m_owner ? m_owner->_open_template_editor_dialog(this, html)
                              : open_profile_template_editor(this, html);
        // No result leaves the template as it was; a null `self` means the dialog went away while
        // the editor was open.
        if (!self || !result) return;
        m_working["description_html"] = to_std(*result);
        redraw_description();
    });
    connect(save_b, &QPushButton::clicked, this, [this] { save(false); });
    connect(copy_b, &QPushButton::clicked, this, [this] { save(true); });
    connect(cancel_b, &QPushButton::clicked, this, &QDialog::close);

    // The type comes first because it can replace the duration. Both calls run before the snapshot
    // below, so adjustments made while opening do not count as edits when Save looks for changes.
    on_type_changed();
    on_site_changed(false);
    m_opened = m_working;
    m_opened_form = form();
    // A policy list still loading shows the stored choice once it is there.
    m_opened_form.shipping_id = trimmed_text_at(m_working, "shipping_profile");
    m_opened_form.return_id = trimmed_text_at(m_working, "return_profile");
    m_opened_form.payment_id = trimmed_text_at(m_working, "payment_profile");
    // The policy lists follow what other windows fetch and store meanwhile.
    settings::listen_saved(this, [this] {
        // During a load nothing is rebuilt, since the end of the load fills the choices anyway.
        if (!m_loading) fill_policy_choices();
    });
}

ListingSettingsProfileEditor::~ListingSettingsProfileEditor() = default;

// For a type that is not an auction the duration is only hidden; its value stays in the combo and
// form() still reads it. For an auction type, logic::duration_for_type decides which duration
// fits, and set_combo_value adds that one if the list lacks it.
void ListingSettingsProfileEditor::on_type_changed() {
    const bool auction = logic::is_auction_type(m_type->currentText());
    for (QWidget* w : m_duration_row) w->setVisible(auction);
    if (auction) set_combo_value(m_duration, logic::duration_for_type(m_type->currentText(), m_duration->currentText()));
}

// Schedules a load instead of starting one. The timer must be started before the choices are
// filled, because fill_policy_choices checks whether it is active to show "Loading policies..."
// rather than the text for a site without lists. A change by the seller starts the timer even for
// a blank site, and load_policies then answers with the "Site required" box.
void ListingSettingsProfileEditor::on_site_changed(bool by_seller) {
    m_load_timer->stop();
    if (by_seller) m_load_asked = true;
    // Opened without a site: nothing to load until the seller picks one.
    if (by_seller || !m_site->currentText().trimmed().isEmpty()) m_load_timer->start(DEBOUNCE_MS);
    fill_policy_choices();
}

// Rebuilds the three policy combos for the site now selected, either from the stored lists or with
// one disabled placeholder. It can run at any time after construction, as it takes the seller's
// present choice along.
void ListingSettingsProfileEditor::fill_policy_choices() {
    // Another account's policy lists are never offered as this one's.
    if (m_writer.live()) m_own = settings::shared(settings::Pair::CategoryMapping).cfg;
    const Record& cfg = *m_own;
    const QString site = m_site->currentText().trimmed().toUpper();
    const bool known = logic::has_site_policies(cfg, site);
    for (int i = 0; i < 3; ++i) {
        const char* kind = logic::POLICY_KINDS[i];
        QComboBox* box = m_policy[i];
        // A disabled box holds only a placeholder, so it has no choice to carry over. An enabled
        // one passes on the selected id, which policy_choice weighs together with the stored id.
        const QString current = box->isEnabled() ? box->currentData().toString() : QString();
        QSignalBlocker block(box);
        box->clear();
        if (!known) {
            // Another site's lists are never offered: their ids would be saved for this site.
            const bool pending = m_loading || m_load_timer->isActive();
            box->addItem(pending ? LOADING_POLICIES : NO_POLICIES, QString());
            box->setEnabled(false);
            continue;
        }
        // A kind of "shipping", for example, gives the key "shipping_profile", the one the
        // constructor reads for its snapshot.
        const std::string stored_key = std::string(kind) + "_profile";
        const auto choice = logic::policy_choice(logic::policy_options(cfg, site, kind),
                                                 trimmed_text_at(m_working, stored_key.c_str()), current);
        for (const auto& item : choice.items) box->addItem(item.text, item.data);
        box->setCurrentIndex(choice.current);
        box->setEnabled(true);
    }
}

// Fetches and stores the lists of the selected site. The worker gets the site and the writer by
// value and touches no member, because the combo may change and the dialog may close while it
// runs.
void ListingSettingsProfileEditor::load_policies(bool asked) {
    const QString site = m_site->currentText().trimmed().toUpper();
    if (site.isEmpty()) {
        fill_policy_choices();
        if (asked) QMessageBox::warning(this, "Site required", "Select a site first.");
        return;
    }
    // Set before fill_policy_choices is called below, so that a site without stored lists shows
    // the loading text.
    m_loading = true;
    m_policy_note->hide();
    m_refresh->setEnabled(false);
    m_refresh->setText(FETCHING_TEXT);
    fill_policy_choices();
    run_async(
        this,
        [site, writer = m_writer] {
            LoadResult r;
            r.writer = writer;
            try {
                const Record lists = logic::fetch_site_policies(api::ServerConfig::from_config(), site);
                // Stored even when the dialog has closed meanwhile, into the
                // account it opened on. The choices are filled from the
                // settings file, so lists that could not be stored count as a
                // failed load.
                r.ok = mapper::update_cfg(r.writer, [&](Record& cfg) { logic::store_site_policies(cfg, site, lists); });
                // The reason is added only if the last failed save left one, and the advice on
                // what to do follows only then.
                if (!r.ok) {
                    const QString why = settings::last_save_failure();
                    r.error = QStringLiteral("the policies could not be written to the settings file") +
                              (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
                    if (!why.isEmpty()) r.error += QStringLiteral(".\n\n") + settings::what_to_do(r.writer.refusal().kind);
                }
            } catch (const std::exception& e) {
                r.error = QString::fromUtf8(e.what());
            } catch (...) {
                r.error = "unknown error";
            }
            return r;
        },
        [this, site, asked](LoadResult r) {
            // Cleared before the combos are rebuilt, or a failed load would leave them saying
            // "Loading policies...". They follow the site selected now, while the messages below
            // name the site that was fetched.
            m_loading = false;
            m_refresh->setText(REFRESH_TEXT);
            m_refresh->setEnabled(true);
            fill_policy_choices();
            // Tested before the general failure because the explanation comes from the writer
            // here, not from `error`.
            if (r.writer.last() == settings::Written::OtherAccount) {
                QMessageBox::warning(this, "Policy refresh failed",
                                     QString("Could not fetch policies for %1:\n%2").arg(site, r.writer.not_saved_text()));
            } else if (!r.ok) {
                // The load at opening was not the seller's: the window says it, no box comes up unasked.
                m_policy_note->setText(QString("Could not fetch policies for %1: %2. Press \"%3\" to try again.")
                                           .arg(site, r.error, REFRESH_TEXT));
                m_policy_note->show();
                if (asked)
                    QMessageBox::warning(this, "Policy refresh failed",
                                         QString("Could not fetch policies for %1:\n%2").arg(site, r.error));
            }
        });
}

void ListingSettingsProfileEditor::redraw_description() {
    const QString html = trimmed_text_at(m_working, "description_html");
    // Only the preview is cut: 120 characters are shown whole, 121 become the first 120 and "...".
    // m_working keeps the full template.
    m_desc_preview->setText(html.size() > 120 ? html.left(120) + "..." : html);
}

logic::ListingSettingsForm ListingSettingsProfileEditor::form() const {
    logic::ListingSettingsForm form;
    form.name = m_name->text();
    form.site = m_site->currentText();
    form.listing_type = m_type->currentText();
    form.duration = m_duration->currentText();
    QString* ids[] = {&form.shipping_id, &form.return_id, &form.payment_id};
    // A disabled policy box shows a placeholder, so its id is read as empty.
    for (int i = 0; i < 3; ++i) *ids[i] = m_policy[i]->isEnabled() ? m_policy[i]->currentData().toString() : QString();
    form.location = m_location->text();
    form.postal_code = m_postal->text();
    form.vat = m_vat->text();
    return form;
}

// Writes the form into the account the dialog was opened on. On failure the dialog stays open with
// its fields untouched, so the seller can try again.
bool ListingSettingsProfileEditor::save(bool as_new) {
    const logic::ListingSettingsForm now = form();
    Record stored;
    const bool ok = mapper::update_cfg(m_writer, [&](Record& cfg) {
        Record rec = logic::listing_settings_record_to_save(m_working, now, cfg);
        // The record as stored now keeps what other windows saved meanwhile
        // in the fields this editor only showed.
        const std::optional<Record> current =
            logic::find_record_by_id(logic::read_listing_settings_records(cfg), logic::record_id(m_opened));
        // Compares the form as opened with the form now and puts only the differences over the
        // record as stored. If another window changed the location and this one only the VAT, both
        // changes survive. A new copy, or a record that is no longer stored, is written whole from
        // this form.
        if (!as_new && current)
            rec = logic::own_changes_over(*current, logic::listing_settings_record_to_save(m_opened, m_opened_form, cfg), rec);
        stored = logic::store_listing_settings_record(cfg, rec, as_new);
    });
    if (!ok) {
        m_status->set_unsaved(m_writer.refusal());
        mapper::report_save_failure(this, m_writer);
        return false;
    }
    // The owner's settings are renewed before the callback runs, so whatever the callback does
    // through the owner sees the saved record.
    if (m_owner) m_owner->_cfg = mapper::_load_cfg();
    if (m_on_saved) m_on_saved(stored);
    // Taken before close() so that nothing after it reads this dialog's members, and empty if the
    // window itself goes away.
    QPointer<CategoryMapperWindow> owner(m_owner);
    close();
    if (owner) owner->_reload();
    return true;
}

}  // namespace qv::gui
