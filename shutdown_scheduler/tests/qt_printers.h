// Lets GoogleTest print the Qt values the assertions compare.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// These overloads sit in the global namespace because the Qt types do, and GoogleTest finds
// PrintTo by argument-dependent lookup.
inline void PrintTo(const QString& value, std::ostream* out) {
  *out << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList& value, std::ostream* out) {
  *out << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
// Bytes print as spaced hex, so unprintable values stay readable.
inline void PrintTo(const QByteArray& value, std::ostream* out) {
  *out << value.toHex(' ').toStdString();
}
// The type name tells QString(0.5) from double(0.5), whose texts are equal.
inline void PrintTo(const QVariant& value, std::ostream* out) {
  *out << value.typeName() << '(' << value.toString().toStdString() << ')';
}
inline void PrintTo(const QSize& value, std::ostream* out) {
  *out << value.width() << 'x' << value.height();
}
