// The program's own toolbar icons, drawn for it and compiled in as resources
// (resources/icons/NAME.svg, resource path ":/icons/NAME.svg"), so that no button
// depends on an icon theme or on a font having a symbol.
//
//   button->setIcon(ToolIcon("copy"));
//
// Names: cut copy paste undo redo | first prior next last | insert delete edit post
// cancel refresh | up down | open save clear.
#pragma once

#include <QIcon>
#include <QStringList>

// The icon NAME, sharp at every size; throws std::invalid_argument for a name that is
// not in the set (a typo must not give a blank button).
QIcon ToolIcon(const QString& name);
// Every name of the set.
QStringList ToolIconNames();
