#pragma once
// File and device names move between the system's bytes and the window's
// texts in the locale's encoding, as QFile names them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace krt::app {

inline QString FromLocal(const std::string& text) {
  return QFile::decodeName(QByteArray::fromStdString(text));
}

inline std::string ToLocal(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace krt::app
