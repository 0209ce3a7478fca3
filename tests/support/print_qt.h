#pragma once
// Readable failure output for Qt texts, and UTF-8 literals as texts.

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << "}";
}

// A UTF-8 literal as a text: u8("Größe").
inline QString u8(const char* s) { return QString::fromUtf8(s); }
