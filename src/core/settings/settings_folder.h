#pragma once
// The settings folder as the program finds it. It holds the seller's
// settings, accounts, client token, caches and logs; what another user of
// the computer could have put there must never be taken for the seller's.
//
// The folder is looked at as it was found, before anything changes it, by
// the rule of every place the program takes for the seller's (own_place.h):
// one that is another user's, or a link another user made (or one of the
// seller's own that leads to a folder of another user, or to one others may
// write in), or one whose way passes a folder or link another user could
// change (so they could swap in a folder of theirs while the program runs),
// or one that cannot be made, is not used at all, and the program keeps its
// settings in a new folder of the seller's own for this run (none there:
// nothing can be saved, and the seller is told why). The seller hears the
// exact folder that is open and the one command that makes it theirs alone,
// or why the folder cannot be made. A private group (umask 002) is the
// seller's own. In a folder of the seller's own (also through the seller's
// own link), every entry is looked at before anything reads it: what is
// another user's, a link another user made, a file other users can write
// in, or the seller's own link to what fails the rule, the seller cannot
// vouch for, so it is set aside under a new name and not used (a link
// itself: what it leads to is never changed). The folder is made the
// seller's alone (0700) first, through the descriptor its look opened, unless
// a link of the seller's leads to it. A folder other users could write in
// when it was found is remembered as such: a file with a second name there
// (the settings lock file) may have got it from someone else.
//
// Readers apply the same rule to each file they open (open_regular_file),
// so what could not be moved aside is still never read.

#include <QString>
#include <functional>
#include <vector>

#include "base/own_place.h"

namespace qv::utils {

// The settings folder the environment names: tavrenor in $XDG_CONFIG_HOME,
// else in ~/.config. Only computes the path.
QString named_config_dir();

using qv::FoundEntry;

// What the look at the settings folder found and did.
struct FolderFinding {
    QString named;     // the folder the environment names
    QString in_use;    // where the settings live from now on: `named`, or a new folder of the seller's own; empty: none
    QString no_stand_in;  // no folder of the seller's own could be made in place of `named`: why
    QString not_used;  // why `named` is not used ("belongs to another user", ...); empty when it is
    QString fix;       // the one command that makes what was found open the seller's alone, where it is theirs
    bool unmade = false;  // `named` is not used as it cannot be made: `not_used` says why
    QString link_to;   // `named` is a link leading here
    bool found_open = false;  // other users could write in it as it was found
    unsigned found_mode = 0;  // its permissions then
    std::vector<FoundEntry> set_aside;
    bool told = false;  // told through the caller's `tell` before anything moved

    // in_use, or the place of a run without a settings folder (settings_folder_unavailable).
    QString in_use_or_none() const;
    // config.json was among what was set aside: the settings start afresh.
    bool fresh_settings() const;
    // The one message the seller sees at the start; empty when all is well.
    QString notice() const;
    // After the moves: what did not go where the notice said. Empty when all did.
    QString moves_notice() const;
};

// Looks at the settings folder as it stands now and acts on it (see the
// top of this file), creating it (0700) when it is missing. With `tell`, the
// finding is told there first and moved afterwards (a program ended in
// between finds it all again at its next start and tells again); what then
// did not go as told is told once more. Without it, the console says it.
FolderFinding judge_settings_folder(const std::function<void(const QString&)>& tell = {});

// True when this run has no settings folder: the named one is not used and
// no folder of the seller's own could be made in its stead. Nothing can be
// saved then (settings::Refusal::NoFolder), for the reason that says.
bool settings_folder_unavailable();
QString no_settings_folder_why();

// True when `path` lies inside the settings folder in use (user_config_dir):
// a file there is read only as one of the seller's private files.
bool is_in_settings_folder(const QString& path);

// True when no one else can write in `dir`, the settings folder in use, and
// no one else could when this process first found it: only then can the
// seller alone have given a file there a second name.
bool settings_folder_private_as_found(const QString& dir);

}  // namespace qv::utils
