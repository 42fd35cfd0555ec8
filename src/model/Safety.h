#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Stores `value` under `key` when it is present; an absent (invalid) value leaves the map as it was.
void setObjectSafely(QVariantMap &map, const QVariant &value, const QString &key);

// The text of a JSON value that may be a number or a text: a text is itself, a number its decimal text
// (whole numbers without a fraction, others in their shortest exact form). Anything else gives no text.
QString stringValue(const QVariant &value);
