#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace player {

// Where libVLC's decoder thread puts decoded pictures (RV32) and the main thread takes the newest one.
// Three buffers: the decoder writes one, hands it over as "ready" and takes the old ready one back; the
// view swaps "ready" with the one it draws. The decoder never waits for a paint longer than the swap,
// except when the picture size changes.
class FrameSink
{
public:
    // Called on the decoder thread after a new picture is ready, at most once until the main thread
    // took it (the callee posts a repaint to the main thread).
    void setFrameReady(std::function<void()> notify);

    // libVLC's video callbacks (decoder threads).
    unsigned format(char *chroma, unsigned *width, unsigned *height, unsigned *pitches, unsigned *lines);
    void cleanup();
    void *lock(void **planes);
    void display();

    // Main thread: runs `draw` with the newest picture (null image when none yet) and its pixel aspect
    // while holding it; `draw` must not call back into the sink.
    // Answers whether a new picture had arrived since the last call.
    bool withNewestFrame(const std::function<void(const QImage &, double pixelAspect)> &draw);
    // Main thread: runs `draw` with the picture shown now (the one the last withNewestFrame took),
    // leaving newer ones for the next paint.
    void withShownFrame(const std::function<void(const QImage &, double pixelAspect)> &draw) const;

    QSize frameSize() const;
    // Width of a picture's pixel over its height (1 for square pixels).
    double pixelAspect() const;
    void setPixelAspect(double aspect);
    quint64 framesDelivered() const { return m_delivered.load(); }

private:
    // Called with the mutex held.
    void drawFront(const std::function<void(const QImage &, double pixelAspect)> &draw) const;

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_buffers[3];
    int m_write = 0, m_ready = 1, m_front = 2;
    bool m_dirty = false;
    bool m_hasFrame = false;
    QSize m_size;
    double m_pixelAspect = 1;
    std::atomic<bool> m_notifyPending{false};
    std::atomic<quint64> m_delivered{0};
    std::function<void()> m_notify;
};

} // namespace player
