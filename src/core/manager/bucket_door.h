#pragma once
// The one door into the bucket's items. Every change of a draft item goes
// through here: a step the seller takes on the rows of a press, and a late
// answer for a row. Windows hold items to read (ItemView) and hand the door
// the rows of the press (PressedRows) with a change the bucket's rules make
// (RowChange, built by RowChanges below or by the assistants' own rules);
// the door applies it through the rules' setters to each row still in the
// bucket, records one undo batch (CellEdits) and says what landed and what
// left. A late answer comes with what the row held when it was asked, and
// lands only where the row still holds it: that check lives here once.
//
// A step may also change the window's own part (the profile in force, the
// category row, the parent specifics): a BucketDoor::Step open around such
// a step makes everything written meanwhile one batch, with the window's
// part as it was before (bucket_history.h, OpenStep).
//
// There is one door per bucket: its document (bucket_document.h) makes it
// and holds it for its life, so every step, answer and follow-up meets the
// same history, waits and values kept per site. Nothing outside the door
// makes what a write runs in (Scope): it hands out the forms there are.

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/bucket.h"
#include "manager/bucket_history.h"
#include "manager/bucket_steps.h"
#include "manager/cell_edits.h"
#include "manager/draft_items.h"
#include "manager/field_changes.h"
#include "manager/late_answers.h"
#include "manager/picture_cache.h"
#include "manager/pressed_rows.h"
#include "manager/profile_controls.h"
#include "manager/profile_rules.h"
#include "manager/settings_follow.h"

namespace qv::ai {
struct AssistantWrites;
}

namespace qv::manager {

class BucketDoor;
class BucketDocument;
class CategoryDataService;

// A change of rows as one of the bucket's rules makes it. Only the rules
// build one (RowChanges, ai::AssistantWrites); a window chooses one and
// hands it to the door.
class RowChange {
public:
    RowChange() = default;
    // The column its undo entries name ("category", "storecat", ...).
    const QString& column() const { return m_column; }
    explicit operator bool() const { return bool(m_write); }

private:
    friend class BucketDoor;
    friend struct RowChanges;
    friend struct ai::AssistantWrites;
    using Write = std::function<void(const DraftItem& item, BucketDoor& door)>;
    RowChange(QString column, Write write) : m_column(std::move(column)), m_write(std::move(write)) {}
    QString m_column;
    Write m_write;
};

// A change of rows that belongs to a site: a value picked, or read, for the
// marketplace site the window showed when the picker or the form opened (a
// category, a store category, a category's item specifics). The door takes
// one only with what it was opened for (OpenedFor) and only while the window
// still shows that site; the rules build it (RowChanges, ai::AssistantWrites).
class SiteChange {
public:
    SiteChange() = default;
    const QString& column() const { return m_column; }
    explicit operator bool() const { return bool(m_write); }

private:
    friend class BucketDoor;
    friend struct RowChanges;
    friend struct ai::AssistantWrites;
    // `site`: the site it was chosen for.
    using Write = std::function<void(const DraftItem& item, BucketDoor& door, const QString& site)>;
    SiteChange(QString column, Write write) : m_column(std::move(column)), m_write(std::move(write)) {}
    QString m_column;
    Write m_write;
};

// The changes of the bucket's own rules.
struct RowChanges {
    // Single items: a category picked for the row, with its text. The row's
    // condition is checked against the new category's options (once they are
    // known, while the row still shows that category); a profile naming
    // another category for the site leaves the row with its specifics.
    static SiteChange category(const QString& id, const QString& text);
    // A store category picked for the row (also an empty one).
    static SiteChange store_category(const QString& id, const QString& name);
    // The one-item specifics form saved: the row's specifics and its
    // overrides (one per aspect of the form), its defaults filled first.
    static SiteChange specifics(const Record& specifics, const Record& overrides);
    // Single items: the row takes this profile ("": none, specifics kept).
    static RowChange profile(const QString& pid);
    // Single items: the row takes this listing-settings profile ("": none).
    static RowChange listing_settings(const QString& sid);
    // "Clear description": the description and its source gone.
    static RowChange clear_description();
    // "X" on the preview: the picture at `index` taken off the row (a
    // downloaded one with its address); the photos' cache folder is `cache_root`.
    static RowChange remove_picture(int index, const QString& cache_root);
    // A thumbnail dragged: the row's photo at `from` moved to `to`.
    static RowChange move_photo(int from, int to);
};

// What a step did with the rows it was pressed for.
struct Landed {
    int reached = 0;      // rows still in the bucket when it landed
    int changed = 0;      // of them, rows it changed
    QStringList left;     // rows that left the bucket meanwhile, as the seller knows them
    std::uint64_t step = 0;  // the undo step it pushed (0: none, or it joined an open step)
    // A value of one site that the window no longer shows: the site it was
    // chosen for and the one shown now (both "" when it was taken).
    QString chosen_for, shown_now;
    bool refused() const { return !chosen_for.isEmpty(); }
    // "<what> was not applied: it was chosen for eBay NL, and the window is
    // on eBay DE now."; else "<what> was not applied to ...: the row left
    // the bucket meanwhile" ("" when it landed on every row).
    QString notice(const QString& what) const;
};

// What a picker or a form was opened for: the rows of the press and the
// marketplace site the window showed then. Only the door takes one
// (BucketDoor::opening), when the picker opens; what is picked in it lands
// with it (BucketDoor::take), and only while the window shows that site.
class OpenedFor {
public:
    const PressedRows& rows() const { return m_rows; }
    const QString& site() const { return m_site; }

private:
    friend class BucketDoor;
    OpenedFor() = default;
    PressedRows m_rows;
    QString m_site;
};

// What a late answer was asked for: the very row it is about and what the
// row held when the question went out (the photos sent, the description and
// its source, the category the row shows). Only the door takes one
// (BucketDoor::asking), when the question goes out, and an answer lands
// only with one: no answer reaches a row without saying what it was for.
class Asked {
public:
    // The row as the seller knew it then (its title, else its key).
    const QString& title() const { return m_title; }

private:
    friend class BucketDoor;
    Asked() = default;
    ItemPin m_row;
    FieldStates m_fields;
    QString m_category;
    QString m_title;
};

// What became of a late answer.
struct LateLanding {
    enum class Outcome {
        Landed,      // written into the row
        Unchanged,   // the row already held what it says
        Left,        // the row left the bucket meanwhile
        RowChanged,  // the row holds other photos, another description or category now
    };
    Outcome outcome = Outcome::Left;
    QString title;  // the row as the seller knows it
    bool landed() const { return outcome == Outcome::Landed || outcome == Outcome::Unchanged; }
    // "<what> was not applied to "<title>": ..." ("" when it landed).
    QString notice(const QString& what) const;
};

class BucketDoor {
public:
    BucketDoor(const BucketDoor&) = delete;
    BucketDoor& operator=(const BucketDoor&) = delete;

    // Cell edits, pastes, undo and redo, the copy buffer.
    CellEdits& edits() { return m_edits; }
    // Ctrl+Z and Ctrl+Y: one step back or forward (CellEdits::undo, redo).
    // A check of a row's condition that the move lets wait again, and whose
    // answer came meanwhile, takes it at once.
    bool undo();
    bool redo();
    // The same with a progress hook for a paste over many rows.
    CellEdits edits(std::function<void(int done, int total)> progress) const;
    ProfileRules& rules() const { return *m_rules; }
    // The settings as saved now (what a profile is read from).
    Record settings_now() const;
    // The site the window shows now.
    QString site_now() const;

    // ---- what a write runs in -------------------------------------------------------
    // Every write of the bucket's rows below names what it is part of: a
    // step the seller takes (Step), a load that puts a new bucket in place
    // (Load), or settings saved elsewhere that the rows follow (Following).
    // Within a step everything written is that step; otherwise (a load, a
    // follow-up) it is outside undo.
    class Scope {
    public:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        virtual ~Scope() = default;

    private:
        // Only the door's own forms are scopes: no other class can be made one.
        friend class BucketDoor;
        friend class Step;
        friend class Load;
        friend class Following;
        explicit Scope(BucketSteps& steps) : m_steps(&steps) {}
        BucketSteps* m_steps;
    };

    // One step of several writes, with the window's part (RAII): the seller's.
    class Step final : public Scope {
    public:
        Step(Step&& other) noexcept;
        ~Step() override;
        // Closes it now; returns the number of the step it pushed (0: none).
        std::uint64_t close();

    private:
        friend class BucketDoor;
        explicit Step(BucketDoor& door);
        BucketDoor* m_door;
        std::unique_ptr<LateAnswers::Step> m_asks;
        bool m_open = true;
    };

    // A new bucket put in place whole (a draft file, a CSV, a variation
    // listing): there is no step to take back, so the history, the waiting
    // answers and the copy buffer went with the old bucket (replace()). What
    // the load writes afterwards (defaults, the site of a listing) is part of
    // it. `was` is the list it replaced.
    class Load final : public Scope {
    public:
        Load(Load&& other) noexcept : Scope(*other.m_steps), was(std::move(other.was)) {}
        DraftList was;

    private:
        friend class BucketDoor;
        explicit Load(BucketSteps& steps) : Scope(steps) {}
    };

    // Settings the rows follow outside the seller's steps, saved elsewhere:
    // another window or running copy, an editor the window handed the
    // seller to; or the rows drawn again under settings saved meanwhile.
    // A step open meanwhile takes what they write in. The door hands out
    // the forms a window may claim (saved_elsewhere(), window_opened()) and
    // makes the others itself where they happen.
    class Following final : public Scope {
    public:
        enum class Why {
            SavedElsewhere,         // another window, another running copy, an editor handed off to
            HistoryUnderNewSettings,  // undo or redo put back what profiles gave under older settings
            RowsDrawn,              // a row drawn, or read to be posted, takes the defaults the settings give it
            WindowOpened,           // the window opening on the settings as saved
        };
        Why why() const { return m_why; }

    private:
        friend class BucketDoor;
        Following(BucketSteps& steps, Why why) : Scope(steps), m_why(why) {}
        Why m_why;
    };

    // A step the seller takes from now until it closes (or goes).
    Step step();
    // Settings saved elsewhere that the rows follow now.
    Following saved_elsewhere() const;
    // The window opening on the settings as saved.
    Following window_opened() const;

    // ---- the seller's steps ---------------------------------------------------------
    // `change` on each row of the press still in the bucket, one step.
    // `progress` (optional) hears (0, n) before, (k, n) after each row.
    Landed take(const PressedRows& rows, const RowChange& change,
                const std::function<void(int done, int total)>& progress = {});

    // Each row its own change (an assistant's Apply over the rows checked at
    // its press), as one step; rows that left the bucket are named.
    Landed take_each(const std::vector<std::pair<RowItem, RowChange>>& rows);

    // What a picker or a form opens for: these rows, on the site the window shows now.
    OpenedFor opening(const PressedRows& rows) const;
    // A value picked in it, on the rows it was opened for, as one step;
    // refused (nothing written, Landed::refused) when the window shows
    // another site than it was opened on.
    Landed take(const OpenedFor& opened, const SiteChange& change,
                const std::function<void(int done, int total)>& progress = {});
    // Each row its own value of the site the window was opened on (Bulk
    // Review's Apply), as one step; refused as above.
    Landed take_each(const OpenedFor& opened, const std::vector<std::pair<RowItem, SiteChange>>& rows);
    // A write of the window's own part chosen in a picker opened on a site
    // (the window's category row), with what `write` takes through the
    // door, as one step; refused as above.
    Landed take_window(const OpenedFor& opened, const std::function<void(const Scope& step)>& write);

    // ---- rows entering and leaving -------------------------------------------------------------
    struct AddOptions {
        bool move_photos = true;   // photos other items hold move to the new row (else it stays out)
        bool apply_profile = true; // the row takes its defaults and the profile
    };
    struct AddedRow {
        ItemView item;  // the bucket's item of the row's key (nothing: no key)
        Bucket::Added outcome = Bucket::Added::Nothing;
        bool fetch_pictures = false;  // a new online listing: its full pictures are wanted
        QString profile_error;        // why the profile could not be applied (the row was added)
    };
    using EachAdded = std::function<void(const AddedRow&, int done, int total)>;
    // Rows added from the tabs or an import, each in turn (`each` hears each
    // one, with how many are done), as one step. A failure stops the run:
    // what was added until then stays, and is the step.
    std::vector<AddedRow> add_rows(const std::vector<Record>& rows, const Record& cfg, const AddOptions& options,
                                   const EachAdded& each = {});
    // Rows that came in with a load without a condition of their own show
    // the one they are posted with (posted_condition(): their profile's,
    // else the batch settings', checked against the options of the category
    // they show when those are known; a variation listing's the batch
    // settings'). Returns the rows it changed.
    ItemViews fill_posted_conditions(const Load& load, const ItemViews& rows, const Record& cfg);
    // The same as part of a load (no step).
    std::vector<AddedRow> add_rows(const Load& load, const std::vector<Record>& rows, const Record& cfg,
                                   const AddOptions& options, const EachAdded& each = {});
    // A listing taken in for revision: appended as it is (no profile, no
    // pictures fetched), one step.
    ItemView append_row(const Record& row);
    // The rows of the press removed (their places kept for undo), one step;
    // the main role passes on in Multi-variations.
    Landed remove(const PressedRows& rows);
    // Multi-variations: the row of the press becomes the main item (within
    // a step the caller opens, or one of its own).
    Landed set_main(const PressedRows& row);
    // "+" on a row: these photos appended (those other rows hold move to it
    // with `move_photos`, else they stay out), one step. Returns how many.
    int add_photos(const ItemView& row, const QStringList& paths, bool move_photos);
    // The bucket replaced whole: the history, the waiting answers and the
    // copy buffer start over. The load that follows writes in what this returns.
    Load replace(DraftList items, const QString& main_key);

    // ---- pictures that arrive -----------------------------------------------------------------
    // An online row's picture list, its downloaded files, the full-size
    // pictures fetched before publishing: facts of the listing for the row
    // they were asked for (also after it left the bucket: Ctrl+Z may bring
    // it back), merged into every state undo keeps (bucket_history.h).
    ItemView land_picture_list(const ItemPin& started_for, const std::optional<QStringList>& list);
    ItemView land_downloads(const ItemPin& started_for, const PictureDownloads& got, const QString& cache_root);
    // The row's picture addresses made full size (`normalize`, a pure
    // function of the address), in every state undo keeps; returns those the
    // row holds now.
    QStringList full_size_pictures(const ItemView& row, const std::function<QString(const QString&)>& normalize);
    // The full-size pictures fetched for a row just before publishing.
    void land_full_images(const ItemPin& started_for, const FullImages& got);

    // ---- what follows from the window or the settings ------------------------------------
    // Writes that follow from the window as it stands or from settings saved
    // (a profile applied again, a Single items row's defaults filled in), as
    // part of `scope`.
    //
    // The profile applied to these rows (`rule`: each row's own when null).
    // Returns the rows it changed.
    ItemViews apply_profiles(const Scope& scope, const ItemViews& items, const Record& cfg,
                             const Record* rule = nullptr);
    // Single items: the rows' profile, category, listing settings and store
    // category filled in where missing, the profile applied to a row without
    // specifics (with `apply`; never to rows being drawn), and (with
    // `prefetch`) their categories' data asked for.
    ItemViews fill_defaults(const Scope& scope, const ItemViews& items, const Record& cfg, bool prefetch, bool apply);
    // The same for rows being drawn, or read to be posted: their identity
    // defaults only, never a profile application (outside every step).
    ItemViews fill_drawn_defaults(const ItemViews& items, const Record& cfg, bool prefetch = true);
    // Settings saved elsewhere: the Single items rows of a profile that
    // changed follow it as it is saved now (a profile deleted leaves its
    // rows without one, their values kept), and the rows whose listing
    // settings or store categories changed follow those. Returns whether
    // rows followed a profile again, and whether any row changed.
    struct Followed {
        bool again = false;
        bool changed = false;
    };
    Followed follow_saved_settings(const Following& scope, const SettingsChange& change, const Record& before,
                                   const Record& after);
    // After undo or redo gave back what profiles gave under settings saved
    // since: the rows take their profiles again as they stand now (Single
    // items each its own, the others the profile in force), outside the
    // seller's steps. Returns the rows it changed.
    ItemViews rows_again(const Record& cfg);
    // The rows' profile and listing-settings labels as the combobox names them now.
    void relabel_rows(const Scope& scope);
    // Single items, the window gone from site `from` to `site`: every row's
    // category and store category for `site`. A row keeps per site only
    // what the seller set on it there (what differs from what its profile
    // gives, or all of it without a profile), as part of the step; on the
    // way back the profile's values come again from the profile as saved
    // now, and a row that still has the profile it had there takes what the
    // seller set (SiteRemap says what the rows then miss).
    SiteRemap remap_for_site(const Scope& scope, const Record& cfg, const QString& from, const QString& site);
    // An online row added by the step `step` (0: by a load) takes the item
    // specifics its listing has now and the profile again, as part of that
    // step while it is done; nothing when it was undone since.
    void reapply_listing_specifics(std::uint64_t step, const ItemView& row, const Record& specifics,
                                   const Record& cfg, const Record& rule);

    // ---- late answers -------------------------------------------------------------------
    // What an answer about the row is asked for: the row and what it holds
    // now (taken when the question goes out).
    Asked asking(const ItemView& row) const;
    // An answer for the row it was asked for (an AI answer after its window
    // closed, an analysis): written while the row is in the bucket and
    // still holds what the answer was asked for, never into another row
    // that has its key now. The answer is a fact of what was asked: it
    // stands in every state undo and redo keep in which the row holds that
    // too, and in no other (bucket_history.h, land_fact).
    LateLanding land(const Asked& asked, const RowChange& change);
    // A category's condition options arrived (`key`: their cache key): the
    // rows that waited for them and still show that category take them.
    ItemViews land_condition_options(const QString& key, const Record& options);
    // A category's aspects arrived: online rows whose specifics waited for
    // them, while the rows still translate into that category, take the
    // profile again.
    ItemViews land_aspects(const QString& key);

private:
    friend class BucketDocument;
    friend struct RowChanges;
    friend struct ai::AssistantWrites;

    // The door of a document: its fields, the layout, the window's hooks
    // (hooks.profile_scope gives the rules the window as it stands) and
    // its category data.
    BucketDoor(EditFields fields, Layout layout, EditHooks hooks, CategoryDataService& data);
    // A call of the door is running: the rules it works with stay as they are.
    class Busy;
    // The rules read the window again (not while a call of the door runs).
    void look_at_window();
    // The checks of rows' conditions that wait for answers known by now take them.
    void land_known_checks();
    // Whether the window shows the site a picker was opened on, else the refusal.
    bool on_site(const OpenedFor& opened, Landed& out) const;
    Following following(Following::Why why) const;
    Landed take_site_change(const PressedRows& rows, const QString& site, const SiteChange& change,
                            const std::function<void(int, int)>& progress);

    DraftItem writable(const ItemView& item) const;
    Bucket bucket();
    UndoStacks stacks() { return {&f.steps.m_undo, &f.steps.m_redo}; }
    // The scope is over this door's history.
    void check(const Scope& scope) const;
    // The row a fact about its pictures is for, to write (also after it left the bucket).
    static DraftItem pictured(const ItemPin& started_for);
    // `change` on one row of a step, while it is in the bucket; what it
    // changed goes into `batch`, what landed and left into `out`.
    void take_row(const RowItem& row, const RowChange& change, UndoBatch& batch, Landed& out);
    bool step_open() const { return f.steps.m_open.depth > 0; }
    // `write` on each row still in the bucket: recorded in the open step, or
    // outside undo without one. Returns the rows it changed.
    DraftItems follow_up(const ItemViews& items, const QString& column,
                         const std::function<void(const DraftItem&)>& write);
    std::vector<AddedRow> add_each(const std::vector<Record>& rows, const Record& cfg, const AddOptions& options,
                                   const EachAdded& each, UndoBatch* batch);
    // A row being added (not in the bucket yet): its defaults and (with
    // `apply`) the profile, as part of the add.
    void prepare_added(const DraftItem& row, const Record& cfg, bool apply);
    // What the rules call back into: the row's condition checked against
    // the options of `category_id`: kept when they hold it, else emptied
    // and unlocked; unknown options are asked for and the row waits for
    // them within the step being taken.
    void revalidate_condition(const DraftItem& item, const QString& category_id);
    // The category the row shows, with the window's category row.
    QString shown_category_of(const Record& row, const QString& window_category) const;

    EditFields f;
    EditHooks m_hooks;
    std::shared_ptr<ProfileRules> m_rules;
    CellEdits m_edits;
    CategoryDataService& m_data;
    bool m_title_user_set = false;  // stands in when the window keeps none
    int m_busy = 0;
};

}  // namespace qv::manager
