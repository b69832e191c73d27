#pragma once
// The notch bundle's resource folder ("Resources" beside the program's own
// folder), where the menu's images "MirelMenuIcon.png" and "Speech.svg"
// ship. Tests point it elsewhere.

#include <QString>

namespace mirel::notch {

QString menuResourcePath(const QString& file);
// An empty folder restores the bundle's own.
void setMenuResourceFolder(const QString& folder);

} // namespace mirel::notch
