#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace player {

// A time of the player in milliseconds, or no value (nothing known yet), with the text the time labels show.
class Time
{
public:
    Time() = default;
    explicit Time(qint64 milliseconds) : m_ms(milliseconds) {}
    static Time nullTime() { return Time(); }

    bool hasValue() const { return m_ms.has_value(); }
    std::optional<qint64> value() const { return m_ms; }
    qint64 intValue() const { return m_ms.value_or(0); }

    // "--:--" without a value; otherwise whole seconds of the absolute value, "-" before negative times
    // (the remaining time): "-59:59", "03:07", and from one hour on "1:00:00".
    QString stringValue() const;

    bool operator==(const Time &) const = default;

private:
    std::optional<qint64> m_ms;
};

} // namespace player
