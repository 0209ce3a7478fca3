#pragma once
// The workflow choice window: Classic, Single items, Collections or
// Multi-variations, with the tick tree of category folders.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qv::gui {

// Opens the window over `parent` (the start window) and returns it, shown.
// For Classic it closes itself and calls after_categories with the target
// folders, relative to the head folder.
QWidget* open_workflow_choice(QWidget* parent, const QString& head, const QStringList& mapped,
                              const QStringList& folders,
                              std::function<void(const QStringList& targets)> after_categories);

}  // namespace qv::gui
