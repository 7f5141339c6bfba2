#include <QFont>
#include <QStringList>

#include "ui_texts.h"

namespace velmora {
namespace {

// The faces a Chinese desktop names, then common CJK faces of Linux
// desktops, then Unifont, which this project installs anyway.
const QStringList kSongFamilies = {QStringLiteral("SimSun"), QStringLiteral("宋体"),
                                   QStringLiteral("WenQuanYi Zen Hei"),
                                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Unifont")};

}  // namespace

QFont form_font() {
  QFont font;
  font.setFamilies(kSongFamilies);
  font.setPointSize(9);
  return font;
}

QFont song_font_px(int pixel_size) {
  QFont font;
  font.setFamilies(kSongFamilies);
  font.setPixelSize(pixel_size);
  return font;
}

QFont fixed_font() {
  QFont font;
  font.setFamilies(
      {QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Unifont")});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(16);
  return font;
}

}  // namespace velmora
