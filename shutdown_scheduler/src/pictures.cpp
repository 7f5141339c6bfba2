/*
 * Paints the logo, the farewell picture and the tray icon with QPainter into a QImage, so no image
 * files are needed. The logo and the icon share draw_clock(), whose strokes and hands scale with
 * the radius; the farewell picture is painted back to front and then encoded as JPEG in memory.
 * Pixmaps and icons need a running QGuiApplication, so the logo and the icon are made after it.
 */
#include "pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace velmora {
namespace {

const QColor kDeepBlue(24, 60, 128);
const QColor kAccent(214, 92, 40);

// A clock face with its hands at ten to two and a power mark at twelve.
void draw_clock(QPainter& painter, QPointF centre, qreal radius) {
  // The pen straddles the circle, so the face reaches radius / 12 beyond the radius: 16 gives
  // about 17.3, which still fits the 40-pixel logo around its centre at 20.
  painter.setPen(QPen(kDeepBlue, radius / 6));
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(QPen(kDeepBlue, radius / 10, Qt::SolidLine, Qt::RoundCap));
  for (int hour = 0; hour < 12; hour += 3) {
    // Each hour is 30 degrees clockwise from twelve. The cosine is negated because y grows
    // downwards: hour 3 gives (1, 0), to the right.
    qreal angle = hour * M_PI / 6;
    QPointF dir(std::sin(angle), -std::cos(angle));
    painter.drawLine(centre + dir * radius * 0.72, centre + dir * radius * 0.88);
  }
  painter.setPen(QPen(kAccent, radius / 7, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(centre, centre + QPointF(-radius * 0.45, -radius * 0.2));
  painter.drawLine(centre, centre + QPointF(radius * 0.35, -radius * 0.5));
}

}  // namespace

QPixmap make_logo() {
  QImage image(kLogoWidth, kLogoHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw_clock(painter, QPointF(20, 20), 16);
  // Three bars falling off to the right: time running down.
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    painter.setBrush(i == 2 ? kAccent : kDeepBlue);
    // Top and height change by the same 7 pixels, so the bars share a base line at 34: 8 + 26, 15
    // + 19, 22 + 12.
    painter.drawRoundedRect(QRectF(42 + i * 13, 8 + i * 7, 10, 26 - i * 7), 2, 2);
  }
  painter.end();
  return QPixmap::fromImage(image);
}

QByteArray make_farewell_jpeg() {
  QImage image(kFarewellWidth, kFarewellHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kFarewellHeight);
  sky.setColorAt(0.0, QColor(20, 24, 70));
  sky.setColorAt(0.55, QColor(150, 70, 110));
  sky.setColorAt(0.8, QColor(250, 160, 80));
  // A new QImage holds undefined pixels; this fill covers them all before anything else is drawn.
  painter.fillRect(image.rect(), sky);

  QRadialGradient sun(QPointF(194, 190), 60);
  sun.setColorAt(0.0, QColor(255, 236, 170));
  sun.setColorAt(0.5, QColor(255, 190, 90));
  // The same colour as the stop before, but fully transparent, so the glow fades into the sky
  // without a visible rim.
  sun.setColorAt(1.0, QColor(255, 190, 90, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(sun);
  painter.drawEllipse(QPointF(194, 190), 60, 60);

  painter.setBrush(QColor(255, 250, 230));
  const QPointF stars[] = {{40, 30}, {92, 58}, {150, 22}, {236, 40}, {300, 18}, {352, 62}};
  for (QPointF star : stars) painter.drawEllipse(star, 1.6, 1.6);

  QPainterPath hills;
  hills.moveTo(0, kFarewellHeight);
  hills.lineTo(0, 196);
  hills.cubicTo(90, 160, 150, 210, 230, 188);
  hills.cubicTo(300, 170, 350, 192, kFarewellWidth, 180);
  hills.lineTo(kFarewellWidth, kFarewellHeight);
  painter.setBrush(QColor(28, 34, 52));
  // Filling closes the path along the bottom edge. Drawn last, the hills cover the lower part of
  // the sun, which reaches down to 250.
  painter.drawPath(hills);
  painter.end();

  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(85);
  writer.write(image);
  return jpeg;
}

QIcon make_tray_icon() {
  QIcon icon;
  for (int size : {16, 22, 32, 48}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 0.42 of the size the ring stays inside the image: for 16 pixels the radius is 6.72 and
    // the outer edge about 7.3 of the 8 available.
    draw_clock(painter, QPointF(size / 2.0, size / 2.0), size * 0.42);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace velmora
