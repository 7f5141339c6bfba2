// Whether the program has a screen to show its window on, asked before the
// Qt application is made: Qt aborts with a note about platform plugins when
// it finds no display, which tells a user nothing about what to set.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// Empty when a window can be shown: QT_QPA_PLATFORM (or -platform) names a
// platform that needs no display (offscreen, ...), the X display named by
// DISPLAY opens, or WAYLAND_DISPLAY is set. Otherwise one line saying what is
// missing and which variable to set. `arguments` are the program's.
QString display_problem(const QStringList& arguments);

}  // namespace velmora
