#pragma once

#include "platform/foundation/user_defaults.h"

#include <QByteArray>
#include <QFile>
#include <QSemaphore>
#include <memory>

namespace lumaret::test {

// Holds the user defaults' writer thread from its making until release() or its end: writes asked for in
// the background meanwhile wait, so the file shows only what the caller's own thread wrote at once.
// Writes asked for before it are done when it is made.
class HeldDefaultsWriter
{
public:
    HeldDefaultsWriter()
    {
        auto held = std::make_shared<QSemaphore>();
        foundation::UserDefaults::runOnWriterThread([held, release = m_release] {
            held->release();
            // Bounded only so a test that forgets to release cannot hang the run.
            release->tryAcquire(1, 60000);
        });
        held->acquire();
    }
    ~HeldDefaultsWriter() { release(); }
    HeldDefaultsWriter(const HeldDefaultsWriter &) = delete;
    HeldDefaultsWriter &operator=(const HeldDefaultsWriter &) = delete;

    // The shared defaults' file as it stands on disk.
    static QByteArray fileBytes()
    {
        QFile f(foundation::UserDefaults::standard().filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void release()
    {
        if (!m_released)
            m_release->release();
        m_released = true;
    }

private:
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    bool m_released = false;
};

} // namespace lumaret::test
