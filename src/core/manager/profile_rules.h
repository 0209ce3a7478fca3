#pragma once
// The profile rule over the bucket's rows, with the part of the window it
// reads: which profile a row follows, the labels and the category it shows,
// the defaults a Single items row takes, and one application of a profile
// to a row, which names the answers it still waits for (late_answers.h).
//
// The bucket's door (bucket_door.h) runs these on the rows of a step, so
// what they write is one step of undo; nothing here pushes undo or redraws.

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

#include "base/record.h"
#include "manager/draft_items.h"
#include "manager/profile_engine.h"
#include "manager/profile_store.h"

namespace qv::manager {

class CategoryDataService;
class LateAnswers;

// What the rules read of the window, taken when a step starts.
struct ProfileScope {
    QString site;  // the window's site as stored ("" reads as NL)
    bool single_mode = false;
    QString start_folder;
    QString selected_profile_id;
    QString draft_category_id;
    QString draft_category_display;
    Record profile_label_to_id = Record::object();  // the profile combobox's labels
    Record profile_id_to_obj = Record::object();
    // The window's settings snapshot (the labels of listing-settings profiles).
    std::shared_ptr<const Record> snapshot;
};

class ProfileRules {
public:
    ProfileRules(ProfileScope scope, CategoryDataService& data, LateAnswers* late = nullptr);

    const ProfileScope& scope() const { return m_scope; }
    // The window read again (between calls of the bucket's door, never during one).
    void rescope(ProfileScope scope) { m_scope = std::move(scope); }
    QString profile_label(const QString& pid) const;
    QString settings_label(const QString& sid) const;
    SingleRowContext row_context() const;
    CategoryContext category_context() const;

    // The profile in force, else an empty object.
    Record selected_profile(const Record& cfg) const;
    // The rule a row follows without a given one: in Single items its own
    // profile (none for a row set to no profile), else the profile in force.
    Record default_rule(const Record& item, const Record& cfg) const;
    // The category an online listing's specifics are translated into: the
    // one the category row shows, else the profile in force's for the site.
    QString translation_category() const;

    // The answers the rules of a row take now, by their cache keys: the
    // condition options of the category it shows, and the aspects its
    // specifics are translated into. A late answer for any other key is no
    // longer what the row holds.
    QString options_key_of(const Record& item) const;
    QString translation_key() const;

    // Single items: the row's profile, category and listing settings.
    void fill_identity(Record& item, const Record& cfg) const;
    // The same with the store category, the profile applied to a row without
    // specifics (with `apply`) and its category's data asked for (with `prefetch`).
    void fill_defaults(const DraftItem& item, const Record& cfg, bool prefetch = true, bool apply = true);
    // One application of the profile to the row (`rule`: the row's own rule
    // when null): title, specifics and condition, and in Single items its
    // labels and category. What it could not know yet is asked for and
    // waited for (LateAnswers::applied). Throws what the rule throws.
    void apply(const DraftItem& item, const Record* rule, ApplyRun& run);
    void apply(const DraftItem& item, const Record& cfg, const Record* rule = nullptr);

    // Single items: the row takes this profile (its listing settings, store
    // category and category, its specifics derived afresh); an unknown
    // profile changes nothing. Returns whether the profile exists.
    bool give_profile(const DraftItem& item, const QString& pid, const Record& cfg);
    // The row's listing-settings profile ("" for none: its profile's, when
    // that links one) and the store category resolved again from its own profile.
    void give_listing_settings(Record& item, const QString& sid) const;
    // The row's profile and listing-settings labels as the combobox names them now.
    void relabel(Record& item) const;

private:
    ProfileScope m_scope;
    CategoryDataService& m_data;
    LateAnswers* m_late;
    bool m_applying = false;  // an application is running (its defaults apply nothing again)
};

}  // namespace qv::manager
