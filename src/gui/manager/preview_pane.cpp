#include "gui/manager/preview_pane.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "base/async.h"
#include "base/url_cache.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/event_hook.h"
#include "gui/base/window_hold.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/drag_ghost.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/online_tab.h"
#include "manager/pressed_rows.h"
#include "manager/thumb_loader.h"
#include "server/server_client.h"
#include "titlecodes/local_names.h"

namespace qv::gui {

namespace {

const QSize kBig(300, 170);
constexpr int kCompactBigHeight = 130;
const QSize kThumb(34, 34);
constexpr int kThumbBox = 40;
constexpr int kPicturePriority = 10;  // before the folder tab's thumbnails
const char* const kIndexProp = "qvThumbIndex";
const char* const kKeyProp = "qvThumbKey";

QString picture_tag(const QString& key, int index, const QString& path) {
    return key + u'\n' + QString::number(index) + u'\n' + path;
}

QString thumb_sheet(const char* background, const char* border) {
    return QString("QLabel { background: %1; border: %2; color: %3; }").arg(background, border, MUTED);
}

}  // namespace

PreviewPane::PreviewPane(ManageListingsWindow& window) : ManagerPart(window) {
    m_pictures = std::make_unique<manager::ThumbLoader>(
        &w, [this](const std::vector<manager::ThumbDone>& done) { apply_pictures(done); }, kPicturePriority);
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::_build_preview_pane(QWidget* media_card) {
    auto* lay = qobject_cast<QVBoxLayout*>(media_card->layout());
    if (!lay) lay = new QVBoxLayout(media_card);
    lbl_big = new QLabel(media_card);
    lbl_big->setObjectName("qvPreviewBig");
    // Read as the picture, or as the words shown in its place ("No images yet").
    lbl_big->setAccessibleDescription("Picture");
    lbl_big->setAlignment(Qt::AlignCenter);
    // A narrow panel shows the picture's middle; a short screen a lower one,
    // so the AI box under it stays in sight.
    lbl_big->setMinimumSize(120, w.compact_layout() ? kCompactBigHeight : kBig.height());
    lbl_big->setWordWrap(true);
    lbl_big->setCursor(Qt::PointingHandCursor);
    lbl_big->setStyleSheet(QString("QLabel#qvPreviewBig { background: %1; border: 0px; }").arg(SURFACE_ELEV));
    on_events(lbl_big, [this](QEvent* e) {
        if (e->type() == QEvent::MouseButtonDblClick) _open_preview_image_external();
        return false;
    });
    lay->addWidget(lbl_big, w.compact_layout() ? 0 : 1);

    thumb_strip = new QWidget(media_card);
    thumb_strip->setObjectName("qvThumbStrip");
    thumb_strip->setStyleSheet("QWidget#qvThumbStrip { background: transparent; }");
    auto* strip = new QHBoxLayout(thumb_strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    thumb_scroll = new QScrollArea(thumb_strip);
    thumb_scroll->setObjectName("qvThumbScroll");
    thumb_scroll->setFrameShape(QFrame::NoFrame);
    thumb_scroll->setWidgetResizable(true);
    thumb_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumb_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    thumb_scroll->setFixedHeight(kThumbBox + 16);
    thumb_scroll->setStyleSheet(QString("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }").arg(SURFACE_ELEV));
    m_thumb_row = new QWidget();
    auto* row = new QHBoxLayout(m_thumb_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    thumb_scroll->setWidget(m_thumb_row);
    strip->addWidget(thumb_scroll, 1);
    strip->addSpacing(8);
    // "+" and "X" act on the item shown.
    const auto strip_button = [&](const char* text, const char* name, const char* style, auto action) {
        auto* b = new QPushButton(text, thumb_strip);
        b->setAccessibleName(name);
        set_style(b, style);
        QObject::connect(b, &QPushButton::clicked, &w, [this, action] {
            if (const manager::ItemView item = shown_item()) (this->*action)(item);
        });
        strip->addWidget(b);
        return b;
    };
    btn_add_images = strip_button("+", "Add images", "Start.TButton", &PreviewPane::_add_images_to_item);
    strip->addSpacing(6);
    btn_remove_image =
        strip_button("X", "Remove this image", "Ghost.TButton", &PreviewPane::_remove_current_image_from_item);
    lay->addWidget(thumb_strip);
    btn_add_images->hide();
    btn_remove_image->hide();
}

manager::ItemView PreviewPane::shown_item() const { return st._draft_items.find(st._preview_key); }

// ---- finding and drawing the item ---------------------------------------------------------------

void PreviewPane::_refresh_preview() {
    // Selecting the first row below reports a selection change, which asks again.
    if (m_refreshing) return;
    m_refreshing = true;
    BucketTable& bucket = w.bucket();
    manager::ItemView item;
    if (bucket.tree_draft) {
        const QStringList selected = bucket.selected_keys();
        QString row = selected.isEmpty() ? QString() : selected.first();
        if (row.isEmpty()) {
            const QStringList shown = bucket.shown_keys();
            if (!shown.isEmpty()) {
                row = shown.first();
                bucket.select_keys({row});
            }
        }
        if (!row.isEmpty()) item = bucket.item_for_row(row);
    }
    _render_preview(item);
    m_refreshing = false;
}

void PreviewPane::show_big_text(const QString& text, bool title_font) {
    st._preview_big_ref = QPixmap();
    lbl_big->setPixmap(QPixmap());
    lbl_big->setText(text);
    lbl_big->setAccessibleName(QString());
    lbl_big->setStyleSheet(QString("QLabel#qvPreviewBig { background: %1; border: 0px; color: %2;"
                                   " font-family: \"Segoe UI\"; font-size: %3pt; font-weight: bold; }")
                               .arg(SURFACE_ELEV, MUTED)
                               .arg(title_font ? 12 : 11));
}

void PreviewPane::clear_strip() {
    // The thumbnail being clicked may be the one asking for this: the old
    // ones go once their events are done.
    for (const QPointer<QWidget>& t : st._preview_thumb_widgets) {
        if (!t) continue;
        t->hide();
        t->deleteLater();
    }
    st._preview_thumb_widgets.clear();
    st._preview_thumb_refs.clear();
    m_pictures->cancel_pending();
}

void PreviewPane::_render_preview(const manager::ItemView& item) {
    _clear_preview_drag_state();
    const QString key = item ? manager::draft_key(*item) : QString();
    if (key != st._preview_key) {
        st._preview_key = key;
        st._preview_idx = 0;
    }
    if (lbl_big && thumb_strip) {
        if (!item) {
            clear_strip();
            m_entries.clear();
            m_signature.clear();
            show_big_text("Pick an item", true);
            btn_add_images->hide();
            btn_remove_image->hide();
            w.card()._update_preview_meta(nullptr);
            return;
        }
        std::vector<manager::PreviewEntry> entries = manager::preview_picture_list(*item);
        const QStringList pending = manager::pending_addresses(entries);
        if (!pending.isEmpty()) _fetch_url_thumbs_async(pending, key);
        if (!entries.empty()) st._preview_idx = manager::clamp_preview_index(st._preview_idx, int(entries.size()));

        // Drawn again only when the item or its pictures changed.
        QString signature = key + u'\n' + QString::number(st._preview_idx);
        for (const manager::PreviewEntry& e : entries) {
            const bool failed = e.path.isEmpty() && st._url_thumb_failed.contains(e.url);
            signature += u'\n' + e.path + u'\t' + e.url + (failed ? QStringLiteral("\tfailed") : QString());
        }
        if (signature != m_signature) {
            m_signature = signature;
            m_entries = std::move(entries);
            ++m_renders;
            clear_strip();
            if (m_entries.empty()) {
                show_big_text("No images yet", true);
            } else {
                const manager::PreviewEntry& shown = m_entries[size_t(st._preview_idx)];
                const QImage big =
                    shown.path.isEmpty() ? QImage() : manager::ThumbLoader::make_now({{}, shown.path, 1, kBig, false});
                if (!big.isNull()) {
                    st._preview_big_ref = QPixmap::fromImage(big);
                    lbl_big->setStyleSheet(QString("QLabel#qvPreviewBig { background: %1; border: 0px; }").arg(SURFACE_ELEV));
                    lbl_big->setText(QString());
                    lbl_big->setPixmap(st._preview_big_ref);
                    lbl_big->setAccessibleName(QStringLiteral("Picture"));
                } else {
                    show_big_text(manager::preview_placeholder(&shown, st._url_thumb_failed.contains(shown.url)), false);
                }
            }
            auto* row = static_cast<QHBoxLayout*>(m_thumb_row->layout());
            const int shown_count = std::min<int>(int(m_entries.size()), manager::PREVIEW_MAX_PICTURES);
            for (int i = 0; i < shown_count; ++i) {
                const manager::PreviewEntry& entry = m_entries[size_t(i)];
                auto* thumb = new QLabel(m_thumb_row);
                thumb->setObjectName("qvPreviewThumb");
                thumb->setFixedSize(kThumbBox, kThumbBox);
                thumb->setAlignment(Qt::AlignCenter);
                thumb->setProperty(kIndexProp, i);
                thumb->setProperty(kKeyProp, key);
                thumb->setAccessibleName(QStringLiteral("Photo %1").arg(i + 1));
                std::optional<QImage> picture;
                if (!entry.path.isEmpty()) {
                    const manager::ThumbJob job{picture_tag(key, i, entry.path), entry.path, 1, kThumb, false};
                    picture = manager::ThumbLoader::cached(job);
                    if (!picture) m_pictures->request(job);
                }
                if (picture && !picture->isNull()) {
                    const QPixmap pixmap = QPixmap::fromImage(*picture);
                    st._preview_thumb_refs << pixmap;
                    thumb->setPixmap(pixmap);
                    thumb->setCursor(Qt::PointingHandCursor);
                } else {
                    thumb->setText(QString::fromUtf8("…"));
                    thumb->setCursor(Qt::BusyCursor);
                }
                on_events(thumb, [this, thumb](QEvent* e) {
                    const QString k = thumb->property(kKeyProp).toString();
                    const int index = thumb->property(kIndexProp).toInt();
                    switch (e->type()) {
                        case QEvent::MouseButtonPress:
                            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                                _on_preview_thumb_press(static_cast<QMouseEvent*>(e), k, index);
                            return false;
                        case QEvent::MouseMove:
                            if (static_cast<QMouseEvent*>(e)->buttons() & Qt::LeftButton)
                                _on_preview_thumb_motion(static_cast<QMouseEvent*>(e), k, index);
                            return false;
                        case QEvent::MouseButtonRelease:
                            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                                _on_preview_thumb_release(static_cast<QMouseEvent*>(e), k, index);
                            return false;
                        case QEvent::MouseButtonDblClick: {
                            if (index < 0 || size_t(index) >= m_entries.size() || k != st._preview_key) return true;
                            const manager::PreviewEntry entry = m_entries[size_t(index)];
                            if (entry.remote)
                                api::open_in_browser(to_std(entry.url.trimmed()));
                            else
                                _open_image_external(entry.path);
                            return true;
                        }
                        default:
                            return false;
                    }
                });
                row->insertWidget(row->count() - 1, thumb);
                st._preview_thumb_widgets << thumb;
            }
            _update_preview_thumb_styles();
            btn_add_images->show();
            btn_remove_image->show();
        }
    }
    w.card()._update_preview_meta(item);
    w.builder()._update_main_item_label();
    if (item) w.profiles()._update_specifics_preview(item);
}

void PreviewPane::apply_pictures(const std::vector<manager::ThumbDone>& done) {
    for (const manager::ThumbDone& d : done) {
        const QStringList parts = d.tag.split(u'\n');
        if (parts.size() != 3 || parts[0] != st._preview_key || d.image.isNull()) continue;
        const int index = parts[1].toInt();
        if (index < 0 || index >= st._preview_thumb_widgets.size() || size_t(index) >= m_entries.size()) continue;
        if (m_entries[size_t(index)].path != parts[2]) continue;
        auto* thumb = qobject_cast<QLabel*>(st._preview_thumb_widgets[index].data());
        if (!thumb) continue;
        const QPixmap pixmap = QPixmap::fromImage(d.image);
        st._preview_thumb_refs << pixmap;
        thumb->setText(QString());
        thumb->setPixmap(pixmap);
        thumb->setCursor(Qt::PointingHandCursor);
    }
}

void PreviewPane::_select_preview_index(int index) {
    st._preview_idx = index;
    _refresh_preview();
}

// ---- dragging a thumbnail ------------------------------------------------------------------------------

void PreviewPane::_update_preview_thumb_styles() {
    for (const QPointer<QWidget>& t : st._preview_thumb_widgets) {
        if (!t) continue;
        const int index = t->property(kIndexProp).toInt();
        if (st._preview_dragging && index == st._preview_drag_target_idx)
            t->setStyleSheet(thumb_sheet("#2C8CA7", "2px ridge #9FD6E5"));
        else if (index == st._preview_idx)
            t->setStyleSheet(thumb_sheet("#1B6F88", "2px ridge #9FD6E5"));
        else
            t->setStyleSheet(thumb_sheet(SURFACE_ELEV, "1px solid #3C97AC"));
    }
}

int PreviewPane::_preview_thumb_index_from_pointer(const QPoint& global, const QString& key) const {
    for (const QWidget* p = QApplication::widgetAt(global); p; p = p->parentWidget()) {
        const QVariant index = p->property(kIndexProp);
        if (index.isValid() && p->property(kKeyProp).toString() == key) return index.toInt();
    }
    return -1;
}

void PreviewPane::_on_preview_thumb_press(QMouseEvent* event, const QString& key, int index) {
    st._preview_drag_item_key = key;
    st._preview_drag_source_idx = index;
    st._preview_drag_target_idx = index;
    st._preview_drag_start_xy = event->globalPosition().toPoint();
    st._preview_dragging = false;
    _update_preview_thumb_styles();
}

void PreviewPane::_on_preview_thumb_motion(QMouseEvent* event, const QString& key, int) {
    if (key != st._preview_drag_item_key || !st._preview_drag_start_xy) return;
    const QPoint global = event->globalPosition().toPoint();
    if (!st._preview_dragging) {
        if ((global - *st._preview_drag_start_xy).manhattanLength() < DRAG_THRESHOLD_PX) return;
        st._preview_dragging = true;
    }
    const int over = _preview_thumb_index_from_pointer(global, key);
    if (over >= 0) st._preview_drag_target_idx = over;
    _show_preview_drag_ghost(QStringLiteral("Move photo %1").arg(st._preview_drag_source_idx + 1), global);
    _update_preview_thumb_styles();
}

void PreviewPane::_on_preview_thumb_release(QMouseEvent* event, const QString& key, int) {
    if (key != st._preview_drag_item_key) {
        _clear_preview_drag_state();
        return;
    }
    const int over = _preview_thumb_index_from_pointer(event->globalPosition().toPoint(), key);
    const int target = over >= 0 ? over : st._preview_drag_target_idx;
    const int source = st._preview_drag_source_idx;
    const bool dragged = st._preview_dragging;
    _hide_preview_drag_ghost();
    if (!dragged) {
        _clear_preview_drag_state();
        _select_preview_index(source);
        return;
    }
    const manager::ItemView item = st._draft_items.find(key);
    const int local = item ? int(manager::item_photos(*item).size()) : 0;
    if (item && source != target && source >= 0 && target >= 0 && source < local && target < local &&
        w.cells()
                .door()
                .take(manager::PressedRows::of({{key, item}}), manager::RowChanges::move_photo(source, target))
                .changed > 0) {
        st._preview_idx = target;
        _clear_preview_drag_state();
        w.bucket()._refresh_draft_tree();
        return;
    }
    _clear_preview_drag_state();
}

void PreviewPane::_show_preview_drag_ghost(const QString& text, const QPoint& global) {
    show_drag_ghost(st._preview_drag_ghost, &w, text.trimmed().isEmpty() ? QStringLiteral("Move photo") : text, global);
}

void PreviewPane::_hide_preview_drag_ghost() { hide_drag_ghost(st._preview_drag_ghost); }

void PreviewPane::_clear_preview_drag_state() {
    st._preview_drag_item_key.clear();
    st._preview_drag_source_idx = -1;
    st._preview_drag_target_idx = -1;
    st._preview_drag_start_xy.reset();
    st._preview_dragging = false;
    _hide_preview_drag_ghost();
    _update_preview_thumb_styles();
}

// ---- remote pictures ---------------------------------------------------------------------------------------

void PreviewPane::_fetch_url_thumbs_async(const QStringList& urls, const QString& key) {
    QStringList targets;
    for (const QString& raw : urls) {
        const QString url = raw.trimmed();
        if (url.isEmpty() || st._url_thumb_failed.contains(url)) continue;
        if (st._url_thumb_inflight.insert(url)) targets << url;
    }
    if (targets.isEmpty()) return;
    using Outcome = std::vector<std::pair<QString, bool>>;
    run_async(
        network_pool(), &w,
        [targets] {
            Outcome out;
            for (const QString& url : targets) out.emplace_back(url, !OnlineTab::_download_url_to_cache(url).isEmpty());
            return out;
        },
        [this, key](Outcome out) {
            for (const auto& [url, ok] : out) {
                if (!ok) st._url_thumb_failed.insert(url);
                st._url_thumb_inflight.remove(url);
            }
            if (st._preview_key == key) _refresh_preview();
        });
}

// ---- opening, adding and removing -----------------------------------------------------------------------

void PreviewPane::_open_image_external(const QString& path) {
    // Only a picture file opens, never a program or a document that a draft
    // file or an import might name.
    if (!manager::opens_as_picture_file(path)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path.trimmed()).absoluteFilePath()));
}

void PreviewPane::_open_preview_image_external() {
    const manager::ItemView item = shown_item();
    if (!item) return;
    const QStringList photos = manager::item_photos(*item);
    if (st._preview_idx >= 0 && st._preview_idx < photos.size()) _open_image_external(photos[st._preview_idx]);
}

void PreviewPane::_add_images_to_item(const manager::ItemView& item) {
    if (!item) return;
    // The photos go to the item "+" was pressed for, while the bucket holds it.
    const manager::PressedRows pressed = manager::PressedRows::of({{manager::draft_key(*item), item}});
    const auto still_there = [&]() -> bool {
        const manager::PressedRows::Now now = pressed.now_in(st._draft_items);
        if (now.rows.empty()) w.bucket().show_status(manager::left_rows_notice(QStringLiteral("Adding photos"), now.left));
        return !now.rows.empty();
    };
    // The banner lets events through before the pictures go in: the window stays until they are.
    const WindowHold hold(&w);
    const QStringList paths = QFileDialog::getOpenFileNames(&w, "Add images", QString(), IMAGE_FILE_FILTER);
    if (paths.isEmpty() || !still_there()) return;
    const bool banner = paths.size() > 1;
    if (banner) {
        w._set_loading(QString::fromUtf8("Loading %1 images…").arg(paths.size()));
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QStringList wanted;
    for (const QString& p : paths) wanted << QFileInfo(p).absoluteFilePath();
    // A photo goes out in one listing only: one that another item holds
    // moves here, or stays out, as the seller says. One step of undo.
    manager::Bucket rules = w.bucket().bucket_rules();
    const auto clashes = rules.photos_held_elsewhere(wanted, item);
    const bool move_photos = clashes.empty() || w.bucket().ask_photo_clash(clashes, false);
    if (!still_there()) {
        if (banner) w._set_loading(QString());
        return;
    }
    w.cells().door().add_photos(item, wanted, move_photos);
    w.bucket()._refresh_draft_tree();
    if (banner) w._set_loading(QString());
}

void PreviewPane::_remove_current_image_from_item(const manager::ItemView& item) {
    if (!item) return;
    // Any picture shown: a photo, a downloaded one (its address goes with
    // it, so it does not come back) or an address not downloaded yet.
    const QString root = _cache_root();
    // Where the preview goes next, read on a copy; the row itself changes through the bucket's door.
    Record after = *item;
    const std::optional<int> next = manager::remove_item_picture(after, st._preview_idx, root);
    if (w.cells()
            .door()
            .take(manager::PressedRows::of({{manager::draft_key(*item), item}}),
                  manager::RowChanges::remove_picture(st._preview_idx, root))
            .changed == 0)
        return;
    st._preview_idx = next.value_or(0);
    w.bucket()._refresh_draft_tree();
}

}  // namespace qv::gui
