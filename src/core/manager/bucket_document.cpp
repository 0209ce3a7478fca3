/*
 * Joins the draft rows, the list of their changes and the one door that writes them. The row list
 * reports into m_changes from construction on, open() has to come before door(), and
 * take_changes() leaves an empty list behind for the next round.
 */
#include "manager/bucket_document.h"

#include <stdexcept>
#include <utility>

namespace qv::manager {

BucketDocument::BucketDocument() {
    m_state.bucket.items.note_changes(&m_changes, [this] {
        if (m_changed) m_changed();
    });
}

// Detached by hand because m_changes and m_changed are destroyed before m_state, whose list would
// otherwise still point at them.
BucketDocument::~BucketDocument() { m_state.bucket.items.note_changes(nullptr); }

void BucketDocument::open(Layout layout, CategoryDataService& data, EditHooks hooks) {
    if (m_door) throw std::logic_error("the bucket's document is opened once");
    m_layout = layout;
    m_door.reset(new BucketDoor(m_state.fields(), layout, std::move(hooks), data));
}

BucketDoor& BucketDocument::door() {
    if (!m_door) throw std::logic_error("the bucket's document is not open yet");
    // Between calls of the door its rules read the window as it stands.
    m_door->look_at_window();
    return *m_door;
}

Bucket BucketDocument::rules() {
    return Bucket(m_state.bucket.fields(), m_layout == Layout::Variation, m_layout == Layout::SingleItems);
}

ListChanges BucketDocument::take_changes() { return std::exchange(m_changes, {}); }

void BucketDocument::on_changes(std::function<void()> changed) { m_changed = std::move(changed); }

}  // namespace qv::manager
