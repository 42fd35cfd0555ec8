#pragma once

#include <QString>

// Short texts for byte counts and the words that follow reply and image counts.
class KVRUitilities
{
public:
    KVRUitilities() = delete;

    // "%4.2f %@" over "bytes", "KB", "MB", "GB", "TB", stepping by 1024 while the value is above 1024.
    // The unit stops at "TB": larger values are written in TB ("2048.00 TB").
    static QString transformedValue(double bytes);

    // "reply" for exactly 1, "replies" otherwise (0 and negative counts included).
    static QString repliesStringWithCount(qint64 count);
    // "image" for exactly 1, "images" otherwise.
    static QString imagesStringWithCount(qint64 count);
};
