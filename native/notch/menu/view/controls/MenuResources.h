#pragma once
// The widget's resource folder ("resources/notch" beside the program), where
// the menu's images "MirelMenuIcon.png" and "Speech.svg" ship. Tests point
// it elsewhere.

#include <QString>

namespace mirel::notch {

QString menuResourcePath(const QString& file);
// An empty folder restores the installation's own.
void setMenuResourceFolder(const QString& folder);

} // namespace mirel::notch
