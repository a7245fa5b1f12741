#ifndef MENU_ENGINE_CAMPAIGNARCHIVE_H
#define MENU_ENGINE_CAMPAIGNARCHIVE_H

// Reprocessing mode's end of a session's campaign directory: a copy to the
// target that is verified before the tree goes, the removal alone, or
// nothing. Which action and target a session takes is its server's.

#include <QMap>
#include <QString>

// Files and sizes of a tree, relative to its root: what a verified copy
// must hold.
QMap<QString, qint64> campaignTreeListing(const QString& root);

// "copy" to the target (verified) and remove, "remove", or nothing for any
// other action; a tree the session did not create is never removed. False
// with a problem text when the copy failed: the tree then stays.
bool archiveCampaign(const QString& dir, const QString& action, const QString& target, bool created,
                     QString& problem);

#endif
