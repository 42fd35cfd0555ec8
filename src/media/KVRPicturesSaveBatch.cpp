/*
 * Tallies one group of Pictures downloads: the queue's end signal counts a download already added,
 * or holds it until add() names it. Once sealed, the last ending hands the outcome to `ended` and
 * the batch deletes itself.
 */
#include "media/KVRPicturesSaveBatch.h"

#include "media/DownloadManager.h"

KVRPicturesSaveBatch::KVRPicturesSaveBatch(DownloadManager *queue, const KVRPicturesSaveOutcome &outcome, Ended ended)
    : QObject(queue), m_outcome(outcome), m_ended(std::move(ended))
{
    // The queue is the parent, so the batch never outlives the connection's sender.
    connect(queue, &DownloadManager::downloadEnded, this, [this](Download *download, bool finished, const QString &reason) {
        if (m_running.remove(download))
            count(finished, reason);
        else if (!m_sealed)
            // Ended downloads are deleted only once control is back in the event loop, so until the batch
            // is sealed no other download can take this address.
            m_endedEarly.insert(download, {finished, reason});
        finishIfDone();
    });
}

void KVRPicturesSaveBatch::add(Download *download)
{
    if (!download)
        return;
    // A download that ended before add() is counted here and never joins m_running.
    if (const auto early = m_endedEarly.constFind(download); early != m_endedEarly.cend())
        count(early->first, early->second);
    else
        m_running.insert(download);
}

void KVRPicturesSaveBatch::seal()
{
    m_sealed = true;
    // After sealing, no add() can match a held entry.
    m_endedEarly.clear();
    finishIfDone();
}

void KVRPicturesSaveBatch::count(bool finished, const QString &reason)
{
    if (finished)
        m_outcome.addSaved();
    else if (!reason.isEmpty())
        m_outcome.addFailure(reason);
}

void KVRPicturesSaveBatch::finishIfDone()
{
    if (!m_sealed || !m_running.isEmpty() || !m_ended)
        return;
    // Emptying m_ended makes any later call return at the check above, so `ended` runs once;
    // deleteLater only deletes in the event loop, so calling it next is fine.
    const Ended ended = std::exchange(m_ended, {});
    deleteLater();
    ended(m_outcome);
}
