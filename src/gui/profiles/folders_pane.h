#pragma once
// The Folders pane of the profiles window: the seller's category folders in
// MAPPED and UNMAPPED groups with their bindings; binding folders to
// profiles, editing a folder's bound profile, deleting folder mappings and
// adding every subfolder of a chosen root directory.

#include <QString>
#include <QStringList>
#include <QWidget>

class QTreeWidget;

namespace qv::gui {

class CategoryMapperWindow;

class FoldersPane : public QWidget {
public:
    FoldersPane(CategoryMapperWindow* owner, QWidget* parent);

    void _reload_folders_tree();
    // The bind dialog for the given folders (relative paths).
    void _bind_folder_to_profile(const QStringList& paths);
    void _edit_bound_profile_for_selection();
    void _delete_selected();
    void _add_categories_flow();
    void _scan_and_add(const QString& head);

    QTreeWidget* tree() const { return m_tree; }
    // Relative paths of the selected folder rows (section rows skipped).
    QStringList selected_paths() const;

private:
    void on_context_menu(const QPoint& pos);

    CategoryMapperWindow* m_owner;
    QTreeWidget* m_tree = nullptr;
};

}  // namespace qv::gui
