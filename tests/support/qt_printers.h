#pragma once

// How gtest prints Qt's texts in a failure: as the words they hold, not as a list of UTF-16 units or
// bytes. Every test source gets this header first (tests/CMakeLists.txt), so gtest's printer finds these
// by argument-dependent lookup (QString and QByteArray live in the global namespace) wherever it prints
// one, inside a container or a pair too.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <ostream>

// Quoted, so that an empty text or one with spaces at its ends reads as it is.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(QStringView text, std::ostream *out)
{
    *out << '"' << text.toString().toStdString() << '"';
}

// Bytes as text where they are printable; anything else as an escape.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    static const char hex[] = "0123456789abcdef";
    *out << '"';
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            *out << '\\' << c;
        else if (c == '\n')
            *out << "\\n";
        else if (u >= 0x20 && u < 0x7f)
            *out << c;
        else
            *out << "\\x" << hex[u >> 4] << hex[u & 0xf];
    }
    *out << '"';
}
