#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Reading an address's query into a dictionary: each key maps to all its values in order of appearance.
using QueryDictionary = QMap<QString, QStringList>;

// "+" becomes a space, then percent escapes are decoded as UTF-8. A malformed escape or bytes that are
// not UTF-8 give no text.
std::optional<QString> stringByDecodingURLFormat(const QString &text);

// Splits at "&" and each part at "="; parts without "=" are skipped, pieces after the second are dropped.
// A pair whose key or value does not decode is skipped: a query comes from whoever opens the application.
QueryDictionary dictionaryFromQueryComponents(const QString &query);

// dictionaryFromQueryComponents of the address's query; nothing when the address has no query.
std::optional<QueryDictionary> queryComponents(const QUrl &url);
