// The program's own pictures, drawn at start: the logo of page 0, the
// farewell picture of page 1 (kept as JPEG data, as the form shows a JPEG)
// and the tray icon.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>

namespace velmora {

inline constexpr int kLogoWidth = 83;
inline constexpr int kLogoHeight = 40;
inline constexpr int kFarewellWidth = 388;
inline constexpr int kFarewellHeight = 242;

QPixmap make_logo();
// JPEG data of a kFarewellWidth x kFarewellHeight picture.
QByteArray make_farewell_jpeg();
QIcon make_tray_icon();

}  // namespace velmora
