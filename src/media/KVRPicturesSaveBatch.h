#pragma once

#include "media/KVRPicturesSaveOutcome.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

class Download;
class DownloadManager;

// Follows downloads bound for Pictures, queued together, until the last of them has ended, then hands
// over what they came to: how many reached Pictures, how many did not and why. A cancelled download
// counts as neither. Made before the downloads are queued, so one that ends while it is being queued is
// not missed; it deletes itself once it has answered.
class KVRPicturesSaveBatch : public QObject
{
    Q_OBJECT

public:
    using Ended = std::function<void(const KVRPicturesSaveOutcome &)>;

    // `outcome` holds what was refused before anything was queued (videos, which Pictures does not take).
    KVRPicturesSaveBatch(DownloadManager *queue, const KVRPicturesSaveOutcome &outcome, Ended ended);

    // A download of this batch, as the queue answered it.
    void add(Download *download);
    // Every download has been added: `ended` is called once the last of them has ended (at once, when
    // none is still running).
    void seal();

private:
    void count(bool finished, const QString &reason);
    void finishIfDone();

    KVRPicturesSaveOutcome m_outcome;
    Ended m_ended;
    QSet<Download *> m_running;
    // Downloads that ended while the batch was still being queued, with how they ended.
    QHash<Download *, std::pair<bool, QString>> m_endedEarly;
    bool m_sealed = false;
};
