#pragma once
// What a D-Bus object's description (the XML another program answers on the
// session bus when asked through org.freedesktop.DBus.Introspectable) says
// of the objects right below it: their names.

#include <QString>
#include <QStringList>

namespace mirel::notch {

// The names of the child nodes the document lists, in order; none for a
// document that does not read as XML. Names that would reach past one
// level (empty, or with a "/") are left out.
QStringList childObjects(const QString& xml);

} // namespace mirel::notch
