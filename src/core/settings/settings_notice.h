#pragma once
// The notice that the settings file was saved. Every window, dialog and
// background task that keeps a copy of the settings (the listings manager's
// snapshot and its rows, the profiles window's lists, the start window's
// site and account, the editors' fields) would otherwise go on working from
// what it read earlier while another window changes the file: a seller
// edits a profile in one window and the other posts rows built half from
// the old profile and half from the new one.
//
// Every save of config.json by this process counts once, on whatever thread
// it ran (the settings store's saves call notice_saved() after the file is in
// place). The listeners hear of it on the UI thread, some time after the
// save: a save on a worker is posted there, and so is a save on the UI
// thread, so no listener ever runs in the middle of the writer's own work.
// Saves close together are told once; a listener reads the file as it is
// then. A holder that must be sure before it uses its copy (publishing)
// compares saves_heard_now() with the count it last followed.
//
// A save by another running copy of the program is heard the same way: from
// the first listener on, the settings file and its folder are watched (a
// save replaces the file by a rename, so the file is watched anew after each
// change). A change this process did not make counts as a save and is told
// like one. What each own save left is remembered (device, inode, size and
// times of the file), so an own save is told once, not again when the watch
// sees it. A file that is gone, or holds no settings object, is told only
// once it reads as settings again: the holders keep what they have.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace qv::settings {

// How many saves of the settings file this process has heard of so far: its
// own, and those of other running copies the watch has seen.
std::uint64_t saved_count();
// The same after looking at the file at once: a save by another copy that
// the watch has not told yet counts now (and is told to the listeners).
std::uint64_t saves_heard_now();

// Called by the settings store after each successful save of config.json,
// from any thread.
void notice_saved();
// True when `path` names config.json of the settings folder (a writer of
// files in general tells the notice only about that one).
bool is_settings_file(const QString& path);

// `fn` runs on the UI thread after saves, for as long as `context` exists.
// Returns an id for unlisten_saved(). Only on the UI thread.
int listen_saved(QObject* context, std::function<void()> fn);
void unlisten_saved(int id);

}  // namespace qv::settings
