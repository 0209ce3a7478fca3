/*
 * Turns writes to the bucket's rows into recorded steps. take() looks the pressed rows up again,
 * runs the change on each writable row, gathers the entries that changed something into one
 * UndoBatch and pushes it before its Step closes. A change chosen for one site passes on_site()
 * first. Writes that follow from profiles and settings run through follow_up(), which records them
 * while a step is open. Answers that arrive later go through the land functions, which also reach
 * the states undo keeps. Busy holds the profile rules to one view of the window for a whole nested
 * call.
 */
#include "manager/bucket_door.h"

#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "manager/category_data.h"
#include "manager/late_answers.h"
#include "manager/profile_controls.h"
#include "manager/profile_engine.h"
#include "manager/preview_model.h"
#include "manager/row_category.h"
#include "manager/sites.h"

namespace qv::manager {

// ---- the rules' changes -----------------------------------------------------------------------------

SiteChange RowChanges::category(const QString& id, const QString& text) {
    // The id and the text are captured by value because the change runs later, inside take(), when
    // the caller's strings may be gone. The profile is looked up for each row from its own
    // profile_id; without a snapshot the lookup runs on an empty object.
    return SiteChange(QStringLiteral("category"), [id, text](const DraftItem& item, BucketDoor& door, const QString& site) {
        const Record cfg = door.rules().scope().snapshot ? *door.rules().scope().snapshot : Record::object();
        const Record prof = _get_profile_by_id(cfg, trimmed_text_at(*item, "profile_id"));
        const RowCategoryChange change = give_row_category(*item, id, text, site, prof);
        // Runs inside the same recorded write as the category, so a condition corrected at once
        // shares its undo entry. If the options are not known yet, revalidate_condition() leaves
        // the condition alone and registers a wait.
        if (change.revalidate_condition) door.revalidate_condition(item, id);
    });
}

SiteChange RowChanges::store_category(const QString& id, const QString& name) {
    return SiteChange(QStringLiteral("storecat"), [id, name](const DraftItem& item, BucketDoor&, const QString&) {
        (*item)["store_category_id"] = to_std(id.trimmed());
        (*item)["store_category_name"] = to_std(name.trimmed());
    });
}

SiteChange RowChanges::specifics(const Record& specifics, const Record& overrides) {
    return SiteChange(QStringLiteral("specifics"), [specifics, overrides](const DraftItem& item, BucketDoor& door,
                                                                          const QString&) {
        const Record cfg = door.rules().scope().snapshot ? *door.rules().scope().snapshot : Record::object();
        // The identity is filled in before the two assignments below, so the specifics and
        // overrides given here win over whatever it may have put in those fields.
        door.rules().fill_identity(*item, cfg);
        (*item)["specifics"] = specifics;
        (*item)["_specifics_overrides"] = overrides;
    });
}

RowChange RowChanges::profile(const QString& pid) {
    return RowChange(QStringLiteral("profile"), [pid](const DraftItem& item, BucketDoor& door) {
        // A blank id means "no profile": the row's profile is cleared instead of looking up an
        // empty id.
        if (pid.trimmed().isEmpty()) {
            clear_row_profile(*item, false);
            return;
        }
        // settings_now() is read again for each row, so a long run uses the settings as they are
        // when that row's turn comes.
        door.rules().give_profile(item, pid.trimmed(), door.settings_now());
    });
}

RowChange RowChanges::listing_settings(const QString& sid) {
    return RowChange(QStringLiteral("settings"), [sid](const DraftItem& item, BucketDoor& door) {
        door.rules().give_listing_settings(*item, sid);
    });
}

RowChange RowChanges::clear_description() {
    return RowChange(QStringLiteral("desc"), [](const DraftItem& item, BucketDoor&) {
        (*item)["description_override"] = "";
        // The override stays as an empty text while these two keys go altogether. asked_fields()
        // compares the override and its source, so an answer asked for before this clearing no
        // longer matches the row if either of them differed, and land() turns it away.
        item->erase("description_source");
        item->erase("ai_result_pending");
    });
}

RowChange RowChanges::remove_picture(int index, const QString& cache_root) {
    return RowChange(QStringLiteral("images"), [index, cache_root](const DraftItem& item, BucketDoor&) {
        remove_item_picture(*item, index, cache_root);
    });
}

RowChange RowChanges::move_photo(int from, int to) {
    return RowChange(QStringLiteral("images"),
                     [from, to](const DraftItem& item, BucketDoor&) { move_item_photo(*item, from, to); });
}

namespace {

// Gives the same records out as read-only pointers; nothing is copied, so a view shows later
// writes to its row.
ItemViews views(const DraftItems& items) { return ItemViews(items.begin(), items.end()); }

}  // namespace

// ---- the door ---------------------------------------------------------------------------------------------

namespace {

// The hooks come in by value, so putting the rules in changes this copy and not the caller's. With
// null rules the copy keeps the profiles it came with.
EditHooks with_rules(EditHooks hooks, const std::shared_ptr<ProfileRules>& rules) {
    if (rules) hooks.profiles = rules;
    return hooks;
}

std::shared_ptr<ProfileRules> rules_of(const EditHooks& hooks, const EditFields& f, CategoryDataService& data) {
    // Rules of the door's own, over its waiting answers, read from the window as it stands.
    if (hooks.profile_scope) return std::make_shared<ProfileRules>(hooks.profile_scope(), data, &f.steps.late_answers());
    return hooks.profiles;
}

}  // namespace

// Counts the door calls under way, for as long as it lives, also when a call throws. The window is
// looked at before the count goes up, so the outermost call takes a fresh scope and the nested
// ones keep it. In take() for an OpenedFor, the outer Busy raises the count from 0 to 1 and
// rescopes; the inner take() finds 1, skips the rescope and raises it to 2.
class BucketDoor::Busy {
public:
    explicit Busy(BucketDoor& door) : m_door(door) {
        m_door.look_at_window();
        ++m_door.m_busy;
    }
    ~Busy() { --m_door.m_busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    BucketDoor& m_door;
};

// Each initializer reads earlier members: m_rules needs m_hooks and f, and m_edits needs both
// m_hooks and m_rules. The class must therefore declare them in this order, because members are
// built in the order of declaration and not in the order written here.
BucketDoor::BucketDoor(EditFields fields, Layout layout, EditHooks hooks, CategoryDataService& data)
    : f(fields),
      m_hooks(std::move(hooks)),
      m_rules(rules_of(m_hooks, f, data)),
      m_edits(fields, layout, with_rules(m_hooks, m_rules)),
      m_data(data) {
    // From here on the hooks carry the door's rules, so the CellEdits made by edits() and the
    // checks of m_hooks.profiles in asking() and land() meet the same object as rules().
    m_hooks.profiles = m_rules;
}

void BucketDoor::look_at_window() {
    // Between calls only: a call under way keeps the rules it started with.
    if (m_busy > 0 || !m_hooks.profile_scope || !m_rules) return;
    // Rescopes the existing object instead of making a new one, because m_edits and the hooks
    // share the pointer and have to see the new scope too.
    m_rules->rescope(m_hooks.profile_scope());
}

// After the history has moved, condition checks that wait for options the data service already
// holds are answered at once, within the same Busy. If nothing moved, the waits are left as they
// are.
bool BucketDoor::undo() {
    const Busy busy(*this);
    const bool moved = m_edits.undo();
    if (moved) land_known_checks();
    return moved;
}

bool BucketDoor::redo() {
    const Busy busy(*this);
    const bool moved = m_edits.redo();
    if (moved) land_known_checks();
    return moved;
}

void BucketDoor::land_known_checks() {
    // Keys whose options are still unknown stay waiting; a later land_condition_options() with
    // that key answers them.
    for (const QString& key : f.steps.m_late.checks_waiting())
        if (const std::optional<Record> options = m_data.condition_options_of(key))
            land_condition_options(key, *options);
}

// The hooks are copied so that the progress callback lives with this one CellEdits and does not
// stay in the door. The fields are the door's own, so its edits reach the same rows and the same
// history.
CellEdits BucketDoor::edits(std::function<void(int, int)> progress) const {
    EditHooks hooks = m_hooks;
    hooks.progress = std::move(progress);
    return CellEdits(f, m_edits.layout(), std::move(hooks));
}

// Looks in three places, in this order: the window's own hook, the snapshot in the rules' scope,
// and an empty object when neither is there.
Record BucketDoor::settings_now() const {
    if (m_hooks.settings_now) return m_hooks.settings_now();
    return rules().scope().snapshot ? *rules().scope().snapshot : Record::object();
}

// Asks the window first, because the scope in the rules is held still while a door call runs and
// the window may have moved on since. The scope's site is the fallback when there is no hook or
// the hook gives no site.
QString BucketDoor::site_now() const {
    if (m_hooks.window_now) {
        const QString site = text_at(m_hooks.window_now(), "site");
        if (!site.isEmpty()) return site_or_nl(site);
    }
    return site_or_nl(m_rules ? rules().scope().site : QString());
}

// The one place where a read-only view becomes a row that may be written. An empty result stands
// for a row the bucket no longer holds, so callers test it before they write; take_row() reports
// such a row as left.
DraftItem BucketDoor::writable(const ItemView& item) const { return f.items.writable(item, BucketWrite{}); }

// From here until close(), m_asks gathers the answers asked for during the step. Steps may nest;
// the depth in m_steps->m_open tells the outermost one from the others.
BucketDoor::Step::Step(BucketDoor& door) : Scope(door.f.steps), m_door(&door) {
    m_asks = std::make_unique<LateAnswers::Step>(m_steps->m_late, m_steps->m_undo,
                                                 door.m_edits.layout() != Layout::SingleItems);
    m_door->m_edits.open_step();
}

// The source is marked closed, so its destructor does nothing and the step is closed once, by the
// new owner.
BucketDoor::Step::Step(Step&& other) noexcept
    : Scope(*other.m_steps), m_door(other.m_door), m_asks(std::move(other.m_asks)), m_open(other.m_open) {
    other.m_open = false;
}

BucketDoor::Step::~Step() { close(); }

std::uint64_t BucketDoor::Step::close() {
    // A second close is harmless and returns 0. Callers that want the step's number close by hand,
    // and the destructor then stops here.
    if (!m_open) return 0;
    // Runs for the outermost step alone and while it is still open, so what the window writes in
    // following its settings is recorded in this step. A nested step, with a depth above 1, leaves
    // this to the outer one.
    if (m_steps->m_open.depth == 1 && m_door->m_hooks.follow_settings) m_door->m_hooks.follow_settings();
    m_open = false;
    // The step has to be closed before m_asks is let go: the batch must be on the stack before the
    // answers asked for can be tied to it.
    const std::uint64_t pushed = m_door->m_edits.close_step();
    // What was asked meanwhile belongs to the batch the step pushed.
    m_asks.reset();
    return pushed;
}

BucketDoor::Step BucketDoor::step() { return Step(*this); }

BucketDoor::Following BucketDoor::following(Following::Why why) const { return Following(f.steps, why); }

BucketDoor::Following BucketDoor::saved_elsewhere() const { return following(Following::Why::SavedElsewhere); }

BucketDoor::Following BucketDoor::window_opened() const { return following(Following::Why::WindowOpened); }

// A refused change never got as far as the rows, so its notice names the two sites that on_site()
// filled in. Otherwise the notice is about the rows that had left.
QString Landed::notice(const QString& what) const {
    if (refused())
        return QStringLiteral("%1 was not applied: it was chosen for eBay %2, and the window is on eBay %3 now.")
            .arg(what, chosen_for, shown_now);
    return left_rows_notice(what, left);
}

void BucketDoor::check(const Scope& scope) const {
    // A scope of another window's bucket would record nothing of this one.
    if (scope.m_steps != &f.steps) throw std::logic_error("a write of the bucket in a scope of another bucket");
}

// Runs one change over the pressed rows as a single step. With 5 rows pressed, 1 gone and 3 that
// end up different, left holds 1 title, reached is 4, changed is 3 and the batch has 3 entries,
// which one undo takes back together.
Landed BucketDoor::take(const PressedRows& rows, const RowChange& change,
                        const std::function<void(int, int)>& progress) {
    const Busy busy(*this);
    Landed out;
    const PressedRows::Now now = rows.now_in(f.items);
    out.left = now.left;
    // An empty change still reports the rows that have left, and returns before a step is opened.
    if (!change) return out;
    Step step(*this);
    UndoBatch batch;
    const int n = static_cast<int>(now.rows.size());
    // Progress starts at 0 and then counts finished rows: for 3 rows it hears (0, 3), (1, 3), (2,
    // 3) and (3, 3). Without rows it is not called. A row that has left counts as finished too.
    if (progress && n > 0) progress(0, n);
    int k = 0;
    for (const RowItem& row : now.rows) {
        // Looked up again: a long run lets events happen between rows.
        take_row(row, change, batch, out);
        if (progress) progress(++k, n);
    }
    // The push has to come before close(), while the step that should hold the batch is still
    // open.
    m_edits.push(std::move(batch), BucketWrite{});
    out.step = step.close();
    return out;
}

void BucketDoor::take_row(const RowItem& row, const RowChange& change, UndoBatch& batch, Landed& out) {
    const DraftItem item = writable(row.item);
    if (!item) {
        out.left << PressedRows::title_of(row);
        return;
    }
    // Checked after the row was looked up, so a row that has left is reported even when its change
    // is empty; take_each() can pass such pairs.
    if (!change) return;
    ++out.reached;
    // The write happens inside this call, which needs the row's state on both sides of it. The
    // lambda ignores the record it is handed because the change writes through item.
    UndoEntry e = record_item_change(item, row.row, change.column(), [&](Record&) { change.m_write(item, *this); });
    f.items.photos_changed(item);
    // A row whose write changed nothing counts as reached but gets no entry, so undo has nothing
    // empty to step through for it.
    if (!changes_anything(e)) return;
    ++out.changed;
    batch.push_back(std::move(e));
}

// Fixes the rows and the site together at the moment a choice is opened. The later take() compares
// this site with the one shown then.
OpenedFor BucketDoor::opening(const PressedRows& rows) const {
    OpenedFor o;
    o.m_rows = rows;
    o.m_site = site_now();
    return o;
}

bool BucketDoor::on_site(const OpenedFor& opened, Landed& out) const {
    const QString now = site_now();
    // Compared by site key, so two spellings that give the same key count as one site. On a
    // mismatch both names go into out for the notice, and the caller returns before it touches a
    // row.
    if (site_key_or_nl(opened.site()) == site_key_or_nl(now)) return true;
    out.chosen_for = site_or_nl(opened.site());
    out.shown_now = now;
    return false;
}

Landed BucketDoor::take(const OpenedFor& opened, const SiteChange& change, const std::function<void(int, int)>& progress) {
    const Busy busy(*this);
    Landed out;
    if (!on_site(opened, out)) return out;
    return take_site_change(opened.rows(), opened.site(), change, progress);
}

Landed BucketDoor::take_site_change(const PressedRows& rows, const QString& site, const SiteChange& change,
                                    const std::function<void(int, int)>& progress) {
    if (!change) {
        Landed out;
        out.left = rows.now_in(f.items).left;
        return out;
    }
    // The change is captured by reference, which holds because take() has run it on the last row
    // before it returns. The site is a copy of the one chosen at opening, so a window that moves
    // during the run does not alter what the rows get.
    return take(rows, RowChange(change.column(), [&change, site](const DraftItem& item, BucketDoor& door) {
                    change.m_write(item, door, site);
                }),
                progress);
}

Landed BucketDoor::take_each(const OpenedFor& opened, const std::vector<std::pair<RowItem, SiteChange>>& rows) {
    const Busy busy(*this);
    Landed out;
    if (!on_site(opened, out)) return out;
    std::vector<std::pair<RowItem, RowChange>> each;
    each.reserve(rows.size());
    const QString site = opened.site();
    // Each wrapper refers to the change inside the caller's vector, which outlives the take_each()
    // below. The capture is spelled out as `&change = change` because C++17 does not let a lambda
    // capture a structured binding directly.
    for (const auto& [row, change] : rows)
        each.emplace_back(row, RowChange(change.column(), [&change = change, site](const DraftItem& item, BucketDoor& door) {
                              change.m_write(item, door, site);
                          }));
    return take_each(each);
}

// For writes that are not made row by row: write() gets the open step as its scope and can hand it
// to apply_profiles() and the like. No Busy is held here, so unless this runs inside another door
// call, each door call made by write() looks at the window afresh.
Landed BucketDoor::take_window(const OpenedFor& opened, const std::function<void(const Scope&)>& write) {
    Landed out;
    if (!on_site(opened, out)) return out;
    Step step(*this);
    write(step);
    out.step = step.close();
    return out;
}

// Runs write on the rows still in the bucket and returns those it changed. With a step open the
// changes become undo entries of that step. Without one they are written unrecorded, and a copy
// taken beforehand tells whether the row differs. Whether to record is settled once, before the
// first row.
DraftItems BucketDoor::follow_up(const ItemViews& items, const QString& column,
                                 const std::function<void(const DraftItem&)>& write) {
    DraftItems changed;
    UndoBatch batch;
    const bool record = step_open();
    for (const ItemView& view : items) {
        const DraftItem item = writable(view);
        if (!item) continue;
        if (record) {
            UndoEntry e = record_item_change(item, draft_key(*item), column, [&](Record&) { write(item); });
            if (changes_anything(e)) {
                changed.push_back(item);
                batch.push_back(std::move(e));
            }
        } else {
            const Record before = *item;
            write(item);
            if (*item != before) changed.push_back(item);
        }
        // Told for each written row, changed or not, because write may have touched the photos and
        // the list does not look for itself.
        f.items.photos_changed(item);
    }
    if (record) m_edits.push(std::move(batch), BucketWrite{});
    return changed;
}

ItemViews BucketDoor::apply_profiles(const Scope& scope, const ItemViews& items, const Record& cfg,
                                     const Record* rule) {
    check(scope);
    const Busy busy(*this);
    ApplyRun run(cfg);
    // Outside Single items every row takes the profile in force: looked up once.
    std::optional<Record> in_force;
    if (!rule && !rules().scope().single_mode) in_force = rules().selected_profile(cfg);
    // The given rule comes first, then the profile in force. In Single items without a rule this
    // stays null and apply() gets no rule from here. The pointer may lead into in_force, which
    // therefore has to live until follow_up() returns.
    const Record* use = rule ? rule : (in_force ? &*in_force : nullptr);
    return views(follow_up(items, QStringLiteral("profile"), [&](const DraftItem& item) {
        try {
            rules().apply(item, use, run);
        } catch (const std::exception& e) {
            // One item the rule cannot handle keeps what it had; the others still get it.
            std::fprintf(stderr, "[manager] the profile could not be applied to %s: %s\n",
                         qPrintable(draft_key(*item)), e.what());
        }
    }));
}

ItemViews BucketDoor::fill_drawn_defaults(const ItemViews& items, const Record& cfg, bool prefetch) {
    const Following drawn = following(Following::Why::RowsDrawn);
    return fill_defaults(drawn, items, cfg, prefetch, false);
}

ItemViews BucketDoor::fill_defaults(const Scope& scope, const ItemViews& items, const Record& cfg, bool prefetch,
                                    bool apply) {
    check(scope);
    const Busy busy(*this);
    // The other layouts fill nothing here and get an empty list back.
    if (!rules().scope().single_mode) return {};
    // A row being drawn takes the identity its settings give it, never a
    // profile application: what that would change once its category's data
    // arrived would change the row outside every step, and Ctrl+Z would no
    // longer give back what stood before a step. Rows take the profile when
    // they are added, loaded, given a profile or follow settings saved.
    const auto* following = dynamic_cast<const Following*>(&scope);
    // Overrides the caller's argument: with a scope that says RowsDrawn, apply is off even if true
    // was passed.
    if (following && following->why() == Following::Why::RowsDrawn) apply = false;
    // Drawn again, a row whose profile is applied again as it stands keeps
    // what the step that applied it waits for.
    LateAnswers::Outside asks(f.steps.m_late);
    const DraftItems changed = follow_up(items, QStringLiteral("profile"), [&](const DraftItem& item) {
        rules().fill_defaults(item, cfg, prefetch, apply);
    });
    // Names just the rows that really changed, so a row that came out the same keeps its waiting
    // answers.
    for (const DraftItem& item : changed) asks.changed(item.get());
    return views(changed);
}

// Carries saved settings over to the rows of Single items. A row whose profile is affected follows
// the profile; any other row may still follow its listing settings. again says that an affected
// profile was met, even if the row ended up the same, while changed needs a row that differs.
BucketDoor::Followed BucketDoor::follow_saved_settings(const Following& scope, const SettingsChange& c,
                                                       const Record& before, const Record& after) {
    check(scope);
    const Busy busy(*this);
    Followed out;
    if (!rules().scope().single_mode) return out;
    const SingleRowContext ctx = rules().row_context();
    const ItemViews rows(f.items.begin(), f.items.end());
    // follow_up() has written all the rows before the loop takes its first turn; the loop merely
    // notes whether any of them changed.
    for (const DraftItem& item : follow_up(rows, QStringLiteral("profile"), [&](const DraftItem& item) {
             // A row that has the key uses its own value, even an empty one, which means no
             // profile. A row without the key uses the profile selected in the window.
             const QString pid = item->contains("profile_id") ? trimmed_text_at(*item, "profile_id")
                                                              : rules().scope().selected_profile_id.trimmed();
             const Record old_profile = _get_profile_by_id(before, pid);
             const Record new_profile = _get_profile_by_id(after, pid);
             if (!pid.isEmpty() && c.profile_again(pid)) {
                 out.again = true;
                 if (new_profile.empty()) {
                     // A profile deleted elsewhere: the row keeps its values, without a profile.
                     clear_row_profile(*item, false);
                     return;
                 }
                 // The row is first moved from the old profile's values to the new one's, and the
                 // rule is applied after that, so apply() works on a row that already follows the
                 // saved profile.
                 follow_row_profile(*item, old_profile, new_profile, before, after, ctx);
                 try {
                     rules().apply(item, after, &new_profile);
                 } catch (const std::exception& e) {
                     std::fprintf(stderr, "[manager] the profile could not be applied to %s: %s\n",
                                  qPrintable(draft_key(*item)), e.what());
                 }
                 m_data._prefetch_single_item_category_data(trimmed_text_at(*item, "category_id"), after);
                 return;
             }
             QString sid = trimmed_text_at(*item, "listing_settings_profile_id");
             // The row's own listing settings win; the profile's are asked for when the row names
             // none. A row naming "A" under a profile naming "B" therefore follows a change of "A"
             // and not one of "B".
             if (sid.isEmpty()) sid = trimmed_text_at(new_profile, "listing_settings_profile_id");
             if (c.store_categories || c.top_level_listing_settings ||
                 (!sid.isEmpty() && c.listing_settings.contains(sid)))
                 follow_row_listing_settings(*item, old_profile, new_profile, before, after, ctx);
         }))
        if (item) out.changed = true;
    return out;
}

ItemViews BucketDoor::rows_again(const Record& cfg) {
    const Busy busy(*this);
    const Following again = following(Following::Why::HistoryUnderNewSettings);
    const ItemViews rows(f.items.begin(), f.items.end());
    if (!rules().scope().single_mode) return apply_profiles(again, rows, cfg);
    const SingleRowContext ctx = rules().row_context();
    return views(follow_up(rows, QStringLiteral("profile"), [&](const DraftItem& item) {
        const Record profile = _get_profile_by_id(cfg, trimmed_text_at(*item, "profile_id"));
        // A row whose profile is not in these settings is left as it stands.
        // follow_saved_settings() differs here: it clears the profile of an affected row when the
        // profile is gone.
        if (profile.empty()) return;
        row_profile_again(*item, profile, cfg, ctx);
        try {
            rules().apply(item, cfg, &profile);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[manager] the profile could not be applied to %s: %s\n",
                         qPrintable(draft_key(*item)), e.what());
        }
    }));
}

void BucketDoor::relabel_rows(const Scope& scope) {
    check(scope);
    const Busy busy(*this);
    const ItemViews rows(f.items.begin(), f.items.end());
    follow_up(rows, QStringLiteral("profile"), [&](const DraftItem& item) { rules().relabel(*item); });
}

// Moves the rows from one site to another: each row's values for the old site are put aside under
// that site's key, and those kept earlier for the new site are given back. Switching from site A
// to B and back to A thus finds A's values again. The result gathers what was missing and what
// should be fetched.
SiteRemap BucketDoor::remap_for_site(const Scope& scope, const Record& cfg, const QString& from, const QString& site) {
    check(scope);
    const Busy busy(*this);
    SiteRemap out;
    const QString left = site_key_or_nl(from), to = site_key_or_nl(site);
    const ItemViews rows(f.items.begin(), f.items.end());
    UndoBatch kept_changes;
    follow_up(rows, QStringLiteral("category"), [&](const DraftItem& item) {
        // What the row keeps of the site it leaves is part of the switch:
        // undo and redo give it back with the rows.
        BucketSteps::SiteKept& kept = f.steps.m_site_kept[item.get()];
        // The map is keyed by the record's address, which a new row can get after an old one is
        // freed. The weak pointer shows whether the entry still belongs to this row; if not, it
        // starts empty.
        if (kept.item.lock() != item) kept = {item, Record::object()};
        const Record was = kept.by_site;
        // Has to happen before back_to_site() writes over the row. When both keys are the same
        // nothing is put aside. An old entry is erased if the row now has nothing to keep, so
        // stale values cannot come back later.
        if (left != to) {
            const Record values = kept_for_site(*item, cfg, left);
            if (values.empty()) kept.by_site.erase(to_std(left));
            else kept.by_site[to_std(left)] = values;
        }
        kept_changes.push_back(kept_change(item, was, kept.by_site));
        const SiteRemap one = back_to_site(*item, object_at(kept.by_site, to_std(to).c_str()), cfg, site);
        out.changed = out.changed || one.changed;
        // Names are gathered without regard to case, so "Color" and "color" from two rows are
        // reported once. The prefetch list below compares exactly.
        for (const QString& m : one.missing)
            if (!out.missing.contains(m, Qt::CaseInsensitive)) out.missing << m;
        for (const QString& p : one.prefetch)
            if (!out.prefetch.contains(p)) out.prefetch << p;
    });
    // Goes into the same open step as the rows that follow_up() pushed just before. Without a step
    // the kept values have changed all the same, but no entry is made.
    if (step_open()) m_edits.push(std::move(kept_changes), BucketWrite{});
    return out;
}

void BucketDoor::reapply_listing_specifics(std::uint64_t step, const ItemView& row, const Record& specifics,
                                           const Record& cfg, const Record& rule) {
    const Busy busy(*this);
    const DraftItem item = writable(row);
    // A row that has left takes nothing, whatever step it came from.
    if (!item) return;
    // The rows were added by a step the seller has undone since: the bucket stays as it is now.
    if (step != 0 && m_edits.place_of(step) != BucketHistory::StepPlace::Done) return;
    // What the application asks for meanwhile belongs to the same step.
    const LateAnswers::Joining joining(f.steps.m_late, step);
    // Empty specifics leave the row's own in place; the rule is applied either way, after they are
    // written, so it sees the new ones.
    const auto change = [&](Record&) {
        if (!specifics.empty()) (*item)["item_specifics"] = specifics;
        rules().apply(item, cfg, &rule);
    };
    // Part of the step that added the rows, so Ctrl+Z takes it back with them.
    if (step != 0) m_edits.amend(step, item, QStringLiteral("profile"), change, BucketWrite{});
    else follow_up({row}, QStringLiteral("profile"), [&](const DraftItem&) { change(*item); });
}

// Works on the row directly and makes no undo entry of its own; add_each() calls it while the row
// is being added. The category is read last, so the data fetched ahead is for the category the row
// ends up with.
void BucketDoor::prepare_added(const DraftItem& row, const Record& cfg, bool apply) {
    if (!row) return;
    if (rules().scope().single_mode) rules().fill_defaults(row, cfg, true, apply);
    if (apply) rules().apply(row, cfg);
    if (rules().scope().single_mode)
        m_data._prefetch_single_item_category_data(trimmed_text_at(*row, "category_id"), cfg);
}

// Gives each row its own change, yet all of them make one step, so a single undo takes the whole
// set back.
Landed BucketDoor::take_each(const std::vector<std::pair<RowItem, RowChange>>& rows) {
    const Busy busy(*this);
    Landed out;
    Step step(*this);
    UndoBatch batch;
    for (const auto& [row, change] : rows) take_row(row, change, batch, out);
    m_edits.push(std::move(batch), BucketWrite{});
    out.step = step.close();
    return out;
}

// ---- rows entering and leaving ---------------------------------------------------------------

Bucket BucketDoor::bucket() {
    // Made anew for each use over references to the live fields, so it holds no state between
    // calls. Where the fields bring no flag for a title set by the user, the door's own flag
    // serves.
    return Bucket({f.items, f.main_key, f.parent_only, f.draft_title, f.title_user_set ? *f.title_user_set : m_title_user_set},
                  m_edits.layout() == Layout::Variation, m_edits.layout() == Layout::SingleItems);
}

std::vector<BucketDoor::AddedRow> BucketDoor::add_rows(const std::vector<Record>& rows, const Record& cfg,
                                                       const AddOptions& options, const EachAdded& each) {
    const Busy busy(*this);
    Step step(*this);
    UndoBatch batch;
    // What is added so far is the step, also when a row stops the run.
    struct Push {
        BucketDoor& door;
        UndoBatch& batch;
        // Locals are destroyed in reverse order, so this push runs before step is closed and the
        // batch lands in it. Declaring push ahead of step would turn that round.
        ~Push() { door.m_edits.push(std::move(batch), BucketWrite{}); }
    } push{*this, batch};
    return add_each(rows, cfg, options, each, &batch);
}

std::vector<BucketDoor::AddedRow> BucketDoor::add_rows(const Load& load, const std::vector<Record>& rows,
                                                       const Record& cfg, const AddOptions& options,
                                                       const EachAdded& each) {
    // The Load comes from replace(), which has emptied the history. The rows are added without a
    // batch, so undo does not take a loaded bucket apart row by row.
    check(load);
    const Busy busy(*this);
    return add_each(rows, cfg, options, each, nullptr);
}

ItemViews BucketDoor::fill_posted_conditions(const Load& load, const ItemViews& rows, const Record& cfg) {
    check(load);
    const Busy busy(*this);
    const QString site = rules().scope().site;
    return views(follow_up(rows, QStringLiteral("condition"), [&](const DraftItem& item) {
        // Either an id or a label is enough to count as a condition already chosen, and the row
        // keeps it.
        if (!trimmed_text_at(*item, "condition_id").isEmpty() || !trimmed_text_at(*item, "condition_label").isEmpty())
            return;
        const std::optional<Record> known = m_data.condition_options(site, m_data.condition_category_of(*item));
        std::optional<logic::ConditionIndex> index;
        // Without known options the index stays empty and posted_condition() gets a null pointer,
        // so it has to choose from the rule and the settings alone.
        if (known) index.emplace(logic::condition_options_from_records(*known));
        // A variation listing goes out with its main item's condition, else the batch settings'.
        const Record rule = m_edits.layout() == Layout::Variation ? Record::object() : rules().default_rule(*item, cfg);
        const logic::ConditionChoice c = posted_condition(rule, cfg, index ? &*index : nullptr);
        // When neither an id nor a label was found the row is left untouched, so follow_up() does
        // not count it as changed.
        if (c.id.isEmpty() && c.label.isEmpty()) return;
        (*item)["condition_id"] = to_std(c.id);
        (*item)["condition_label"] = to_std(c.label);
    }));
}

std::vector<BucketDoor::AddedRow> BucketDoor::add_each(const std::vector<Record>& rows, const Record& cfg,
                                                       const AddOptions& options, const EachAdded& each,
                                                       UndoBatch* batch) {
    std::vector<AddedRow> out;
    out.reserve(rows.size());
    Bucket::AddHooks hooks;
    hooks.tokens = [&cfg](const Record& r) {
        QString folder;
        // The folder is taken from the first picture, and only if that is a file on disk. For a
        // row without pictures, or with a web address first, it stays empty.
        if (const Record* images = find(r, "images"); images && images->is_array() && !images->empty()) {
            const QFileInfo first(to_text(images->front()));
            if (first.isFile()) folder = first.absolutePath();
        }
        return _tokens_from_stem(trimmed_text_at(r, "key"), cfg, folder);
    };
    hooks.apply_profile = [&](const DraftItem& item) { prepare_added(item, cfg, options.apply_profile); };
    hooks.move_photos = options.move_photos;
    int done = 0;
    const int total = static_cast<int>(rows.size());
    for (const Record& r : rows) {
        // A null batch, as the loading add_rows() passes, means that no undo entries are gathered.
        const Bucket::AddResult added = bucket().add(make_draft_item(r), hooks, batch, BucketWrite{});
        AddedRow a{added.item, added.outcome, added.fetch_pictures, added.profile_error};
        out.push_back(a);
        ++done;
        // Called for each given row whatever its outcome, with done already counting it: 1 of 3, 2
        // of 3, 3 of 3.
        if (each) each(a, done, total);
    }
    return out;
}

// Adds the row as it is at the end of the list. It does not pass through Bucket::add(), so no
// profile is applied and no photos are moved; the undo entry is built by hand for that reason.
ItemView BucketDoor::append_row(const Record& row) {
    const Busy busy(*this);
    Step step(*this);
    const DraftItem item = make_draft_item(row);
    UndoEntry e;
    e.kind = UndoEntry::Kind::Rows;
    e.row_id = draft_key(*item);
    e.column = QStringLiteral("rows");
    e.present_after = true;
    e.header_before = e.header_after = bucket().header();
    // The position must be read before the append: with 4 rows in the list the new one gets index
    // 4. Taken afterwards it would point one place too far.
    e.rows.emplace_back(static_cast<int>(f.items.size()), item);
    f.items.append(item, BucketWrite{});
    m_edits.push({std::move(e)}, BucketWrite{});
    return item;
}

Landed BucketDoor::remove(const PressedRows& rows) {
    const Busy busy(*this);
    Landed out;
    const PressedRows::Now now = rows.now_in(f.items);
    out.left = now.left;
    QSet<const Record*> which;
    // Rows are told apart by their record and not by their key, so two rows with equal keys stay
    // distinct. Pressed rows without a record are passed over.
    for (const RowItem& r : now.rows)
        if (r.item) which.insert(r.item.get());
    // Nothing left to remove means no step, so the history stays as it was; the rows that had left
    // are still reported.
    if (which.isEmpty()) return out;
    Step step(*this);
    UndoBatch batch;
    out.reached = out.changed = bucket().remove(which, &batch, BucketWrite{});
    m_edits.push(std::move(batch), BucketWrite{});
    out.step = step.close();
    return out;
}

// Takes the first of the rows still present and ignores the rest. No batch is pushed, since the
// change is to the header, which the open step records itself. changed is not set; a caller has
// reached and the step number to go by.
Landed BucketDoor::set_main(const PressedRows& row) {
    const Busy busy(*this);
    Landed out;
    const PressedRows::Now now = row.now_in(f.items);
    out.left = now.left;
    if (now.rows.empty()) return out;
    Step step(*this);
    bucket().set_main(now.rows.front().item, BucketWrite{});
    out.reached = 1;
    out.step = step.close();
    return out;
}

int BucketDoor::add_photos(const ItemView& row, const QStringList& paths, bool move_photos) {
    const Busy busy(*this);
    // Tested before the step is opened, so a row that has left gives 0 and leaves the history
    // alone.
    if (!writable(row)) return 0;
    Step step(*this);
    UndoBatch batch;
    const int added = bucket().add_photos(row, paths, move_photos, &batch, BucketWrite{});
    m_edits.push(std::move(batch), BucketWrite{});
    return added;
}

// Puts a new set of rows in place and drops whatever spoke of the old ones: the undo stacks, the
// waiting answers and the values kept per site. The Load it returns is the scope that the
// unrecorded add_rows() and fill_posted_conditions() ask for.
BucketDoor::Load BucketDoor::replace(DraftList items, const QString& main_key) {
    const Busy busy(*this);
    Load load(f.steps);
    load.was = bucket().replace(std::move(items), main_key, BucketWrite{});
    m_edits.clear();
    f.steps.m_late.clear();
    f.steps.m_site_kept.clear();
    return load;
}

// ---- pictures that arrive ------------------------------------------------------------------------

DraftItem BucketDoor::pictured(const ItemPin& started_for) {
    // A listing's pictures are a fact of the listing: they land on the row
    // they were asked for also after it left the bucket (undo may bring it
    // back), so the row need not be in the list here. Every row is made as a
    // writable record (make_draft_item).
    return std::const_pointer_cast<Record>(started_for.lock());
}

ItemView BucketDoor::land_picture_list(const ItemPin& started_for, const std::optional<QStringList>& list) {
    // The namespace is written out because the member of the same name would hide the free
    // function. The stacks go along so that the states undo keeps can get the pictures too; no
    // step is opened for it.
    return manager::land_picture_list(pictured(started_for), list, stacks());
}

ItemView BucketDoor::land_downloads(const ItemPin& started_for, const PictureDownloads& got, const QString& cache_root) {
    const DraftItem item = manager::land_downloaded_pictures(pictured(started_for), got, cache_root, stacks());
    // The list is told only if a row came back, since an empty result means there was nothing to
    // land on.
    if (item) f.items.photos_changed(item);
    return item;
}

// Normalizes the picture addresses of the row and of its states in the history, but returns those
// of the live row alone, which is why just the first visit sets urls.
QStringList BucketDoor::full_size_pictures(const ItemView& row,
                                           const std::function<QString(const QString&)>& normalize) {
    const DraftItem item = pictured(row);
    if (!item) return {};
    QStringList urls;
    bool live = true;  // the item itself comes first, then the states undo keeps
    manager::merge_pictures(item, stacks(), [&](Record& r) {
        const QStringList full = normalize_remote_pictures(r, normalize);
        if (live) urls = full;
        live = false;
    });
    return urls;
}

void BucketDoor::land_full_images(const ItemPin& started_for, const FullImages& got) {
    // Applied to each state on its own, so an undo state that holds a different set of photos is
    // matched against its own pictures and not the live row's.
    manager::merge_pictures(pictured(started_for), stacks(), [&](Record& r) { apply_full_images(r, got); });
}

void BucketDoor::revalidate_condition(const DraftItem& item, const QString& category_id) {
    if (!item) return;
    // The row's present id and label are the candidates to be checked against what the new
    // category allows. No answer here means that the options are not known yet.
    const auto choice = m_data._resolve_valid_condition_for_item(item, category_id, {text_at(*item, "condition_id")},
                                                                 {text_at(*item, "condition_label")});
    if (!choice) {
        // Unknown options leave the condition alone; it is checked once they
        // arrive, while the row still shows this category.
        Record copy = *item;
        // The category is set on a copy so that the lookup uses it without touching the row. A
        // blank id leaves the copy with the row's own category.
        if (!category_id.trimmed().isEmpty()) copy["category_id"] = to_std(category_id.trimmed());
        const QString category = m_data.condition_category_of(copy);
        // The wait is registered before the options are asked for. land_condition_options()
        // ignores a key nobody waits for, so an answer that came back at once would otherwise be
        // lost.
        f.steps.m_late.revalidates(item, m_data.options_key(rules().scope().site, category));
        m_data._load_condition_options(category);
        return;
    }
    take_checked_condition(*item, *choice);
}

namespace {

// What a late answer is about, besides the category the row shows: the
// photos sent, the description and its source.
FieldStates asked_fields(const Record& row) {
    // Names the fields with blank values, and current_states() reads them from the row. The order
    // is fixed, which lets land() compare two of these lists place by place.
    FieldStates like;
    for (const char* f : {"images", "images_url", "description_override", "description_source"})
        like.push_back({f, std::string(), std::nullopt, -1});
    return current_states(row, like);
}

}  // namespace

QString LateLanding::notice(const QString& what) const {
    switch (outcome) {
        case Outcome::Landed:
        case Outcome::Unchanged:
            return {};
        case Outcome::Left:
            return left_rows_notice(what, {title});
        case Outcome::RowChanged:
            return changed_rows_notice(what, {title});
    }
    return {};
}

// The layout and the window's category both go in, because what a row shows can depend on them and
// not just on its own fields.
QString BucketDoor::shown_category_of(const Record& row, const QString& window_category) const {
    BucketCategory b;
    b.single_mode = m_edits.layout() == Layout::SingleItems;
    b.variation = m_edits.layout() == Layout::Variation;
    b.id = window_category;
    return shown_category(row, b).id;
}

// Notes what the question was about: the photos, the description, the category shown and the
// title. land() compares the first three with the row as it is when the answer arrives; the title
// serves the notice if the row has left by then.
Asked BucketDoor::asking(const ItemView& row) const {
    Asked a;
    if (!row) return a;
    a.m_row = row;
    a.m_fields = asked_fields(*row);
    a.m_category = shown_category_of(*row, m_hooks.profiles ? rules().scope().draft_category_id : QString());
    a.m_title = PressedRows::title_of({draft_key(*row), row});
    return a;
}

LateLanding BucketDoor::land(const Asked& asked, const RowChange& change) {
    const Busy busy(*this);
    LateLanding out;
    // The row as the list shows it now, not as it was when asked.
    out.title = PressedRows::title_now(asked.m_row, QString(), asked.m_title);
    const DraftItem item = writable(f.items.holding(asked.m_row));
    if (!item) return out;
    // The answer is about the row as it was asked: a row that holds other
    // photos, another description or shows another category now takes
    // nothing from it, in this state or any other undo keeps.
    const auto holds = [&](const Record& row, const Record& window) {
        const FieldStates now = asked_fields(row);
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].value != asked.m_fields[i].value) return false;
        return shown_category_of(row, text_at(window, "category_id")) == asked.m_category;
    };
    const QString window_category = m_hooks.profiles ? rules().scope().draft_category_id : QString();
    // The live row decides first. If its description went from "A" to "B" since the question, the
    // answer is turned away altogether. If the live row still has "A" and an older state holds
    // "B", the row takes the answer and that state does not.
    if (!holds(*item, Record{{"category_id", to_std(window_category)}})) {
        out.outcome = LateLanding::Outcome::RowChanged;
        return out;
    }
    // Opens no step: the answer is worked into the row and its matching states, so undo does not
    // stop at its arrival.
    const bool changed = m_edits.land_fact(item, holds, [&](Record& state) {
        // The rule writes an item of the bucket: a copy stands in for a state undo keeps.
        const DraftItem copy = make_draft_item(state);
        change.m_write(copy, *this);
        state = *copy;
    }, BucketWrite{});
    f.items.photos_changed(item);
    out.outcome = changed ? LateLanding::Outcome::Landed : LateLanding::Outcome::Unchanged;
    return out;
}

// Answers the rows that wait for this key. The last test lets a row take part only if it is still
// in the bucket and its options key is still this one, so a row that has changed category
// meanwhile is not given a condition of the old one.
ItemViews BucketDoor::land_condition_options(const QString& key, const Record& options) {
    if (!f.steps.m_late.waits(key)) return {};
    const Busy busy(*this);
    const Record cfg = settings_now();
    const logic::ConditionIndex index(logic::condition_options_from_records(options));
    return views(f.steps.m_late.land(
        key, m_edits, QStringLiteral("condition"),
        [&](const DraftItem& item, LateAnswers::Kind kind) {
            // A revalidation keeps to the row's own condition and resolves it against the options
            // that came. Any other wait takes the condition from the row's default rule.
            if (kind == LateAnswers::Kind::Revalidation) {
                take_checked_condition(*item, index.resolve({text_at(*item, "condition_id")},
                                                            {text_at(*item, "condition_label")}));
                return;
            }
            // A row kept from profiles, or with its condition locked, is not overwritten by a
            // rule, even though it was waiting.
            if (kept_from_profiles(*item) || is_truthy(find(*item, "_condition_locked"))) return;
            const logic::ConditionChoice c = rule_condition(rules().default_rule(*item, cfg), index);
            (*item)["condition_id"] = to_std(c.id);
            (*item)["condition_label"] = to_std(c.label);
        },
        [&](const DraftItem& item) { return writable(item) && rules().options_key_of(*item) == key; }, BucketWrite{}));
}

ItemViews BucketDoor::land_aspects(const QString& key) {
    if (!f.steps.m_late.waits(key)) return {};
    const Busy busy(*this);
    const Record cfg = settings_now();
    ApplyRun run(cfg);
    // Outside Single items the selected profile is the same for all rows and is looked up once. In
    // Single items the rule stays null.
    const std::optional<Record> rule =
        rules().scope().single_mode ? std::nullopt : std::optional<Record>(rules().selected_profile(cfg));
    // Rows are skipped once they have left, and also when the translation key in force is no
    // longer the one this answer was for.
    return views(f.steps.m_late.land(
        key, m_edits, QStringLiteral("profile"),
        [&](const DraftItem& item, LateAnswers::Kind) {
            try {
                rules().apply(item, rule ? &*rule : nullptr, run);
            } catch (const std::exception&) {
                // One item the rule cannot handle keeps what it had; the others still get it.
            }
        },
        [&](const DraftItem& item) { return writable(item) && rules().translation_key() == key; }, BucketWrite{}));
}

}  // namespace qv::manager
