#pragma once
// Readable failure output for Qt texts, and UTF-8 literals as texts.

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << "{";
    for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << "}";
}

// A UTF-8 literal as a text: u8("Größe").
inline QString u8(const char* s) { return QString::fromUtf8(s); }

// UTF-8 literals as a text list: list_of({"VE3", "NL"}).
inline QStringList list_of(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items) out << QString::fromUtf8(i);
    return out;
}
