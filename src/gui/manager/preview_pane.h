#pragma once
// The pictures of the item in focus, in the preview card's media card: one
// big picture and under it a strip of up to 24 thumbnails that scrolls,
// followed by "+" and "X". Rendered again after every change of the bucket
// table's selection or content, but rebuilt only when the item or its
// pictures changed. Thumbnails are decoded in the background and fill in as
// they arrive; remote pictures are fetched into the picture cache.
//
// Dragging a thumbnail onto another moves that photo (local photos only); a
// double-click opens a photo in its default application or an address in
// the web browser.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "gui/manager/manager_part.h"
#include "manager/draft_items.h"
#include "manager/preview_model.h"

class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QWidget;

namespace qv::manager {
class ThumbLoader;
struct ThumbDone;
}

namespace qv::gui {

class PreviewPane : public ManagerPart {
public:
    explicit PreviewPane(ManageListingsWindow& window);
    ~PreviewPane() override;

    // Builds the picture area into the media card.
    void _build_preview_pane(QWidget* media_card);

    // Finds the item of the first selected bucket row (else selects the first
    // row) and renders it.
    void _refresh_preview();
    // Draws the item (or none): the big picture, the strip, then the card.
    void _render_preview(const manager::ItemView& item);
    void _select_preview_index(int index);

    void _on_preview_thumb_press(QMouseEvent* event, const QString& key, int index);
    void _on_preview_thumb_motion(QMouseEvent* event, const QString& key, int index);
    void _on_preview_thumb_release(QMouseEvent* event, const QString& key, int index);
    void _show_preview_drag_ghost(const QString& text, const QPoint& global);
    void _hide_preview_drag_ghost();
    void _clear_preview_drag_state();
    void _update_preview_thumb_styles();
    // The index of this item's thumbnail under a screen point, or -1.
    int _preview_thumb_index_from_pointer(const QPoint& global, const QString& key) const;

    // Fetches the addresses not in flight and not failed, then refreshes
    // the preview when the item is still the one shown.
    void _fetch_url_thumbs_async(const QStringList& urls, const QString& key);
    void _open_image_external(const QString& path);
    void _open_preview_image_external();
    void _add_images_to_item(const manager::ItemView& item);
    void _remove_current_image_from_item(const manager::ItemView& item);

    // The pictures shown now (for the card's buttons and the tests).
    const std::vector<manager::PreviewEntry>& shown_entries() const { return m_entries; }
    // How often the strip was built (a refresh that changed nothing builds none).
    int render_count() const { return m_renders; }

    QLabel* lbl_big = nullptr;
    QWidget* thumb_strip = nullptr;
    QScrollArea* thumb_scroll = nullptr;
    QPushButton* btn_add_images = nullptr;
    QPushButton* btn_remove_image = nullptr;

private:
    void apply_pictures(const std::vector<manager::ThumbDone>& done);
    void show_big_text(const QString& text, bool title_font);
    void clear_strip();
    manager::ItemView shown_item() const;

    std::unique_ptr<manager::ThumbLoader> m_pictures;
    std::vector<manager::PreviewEntry> m_entries;
    QString m_signature;
    QWidget* m_thumb_row = nullptr;
    bool m_refreshing = false;
    int m_renders = 0;
};

}  // namespace qv::gui
