#pragma once
// The listings manager following the settings file as other windows save
// it. The window keeps a snapshot of the file (st._cfg), and its controls
// and rows hold what the profiles gave them; the profiles window, the batch
// settings window, the start window, an account switch or an import can
// change the file while the window is open. On the notice of each save (and
// before the window uses its copy for something that goes to the server)
// the follower reads the file as saved, makes it the snapshot, and brings up
// to date what depends on what changed (manager/settings_follow.h):
//  - the target site, the title-coding switch and the file-name reader;
//  - the profile and listing-settings labels of the combobox and the rows;
//  - Collections and Multi-variations: when the profile in force changed,
//    the category row, the condition combobox, every item and the listing's
//    specifics take the profile again, as choosing it again would (outside
//    undo, as the profile editor's closing does), keeping what the seller
//    locked or typed;
//  - Single items: each row whose profile changed takes it again.
// An undo or redo that puts back values kept from before such a change has
// the rows take the profiles once more, so the rows never show a profile as
// it was stored earlier.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/bucket_door.h"
#include "manager/settings_follow.h"

namespace qv::gui {

class SettingsFollower : public ManagerPart {
public:
    explicit SettingsFollower(ManageListingsWindow& window);
    ~SettingsFollower() override;

    // From now on the window follows the file. `count` is the save count
    // read before the window read its snapshot.
    void start(std::uint64_t count);
    // When the file was saved since the window last followed it: the window
    // follows it now. The settings the window works from afterwards.
    std::shared_ptr<const Record> follow_now();
    // The window saved the file itself (write_settings): the snapshot is the
    // file as saved when no one else saved meanwhile.
    void wrote(std::uint64_t count_before, std::uint64_t count_after);
    // A change the store refused: `show` puts a control back to what the
    // file holds, as following the file would, so the control's own handler
    // writes nothing (and tells nothing) again.
    void show_stored(const std::function<void()>& show);
    // Undo or redo moved the batch of this step.
    void after_history_move(std::uint64_t step);
    // True while the window brings itself up to a new state of the file.
    bool following() const { return m_following; }

private:
    void follow(const Record& before, const Record& after);
    // True when a row changed.
    bool follow_single_rows(const manager::BucketDoor::Following& saved, const manager::SettingsChange& change,
                            const Record& before, const Record& after);
    // The steps taken so far hold values of the state before this follow
    // (not after the window's own save: each step's states are the seller's).
    void mark_history_stale();

    std::shared_ptr<const Record> m_followed;  // the state the controls and rows were built from
    std::uint64_t m_count = 0;                 // the save count m_followed was read at
    std::uint64_t m_snapshot_count = 0;        // the save count the snapshot is known to equal
    std::uint64_t m_stale_through = 0;         // steps up to this one hold values of an older state
    std::uint64_t m_own_count = 0;             // the save count of the window's last own save
    bool m_own_save = false;                   // following the window's own save
    bool m_started = false;
    bool m_following = false;
    int m_listener = 0;
};

}  // namespace qv::gui
