/*
 * Triple-buffers decoded RV32 pictures between libVLC's decoder thread and the main thread under
 * one mutex. format() sizes the buffers, lock() lends the write buffer, display() swaps it with
 * the ready one, and withNewestFrame() swaps ready into front and draws it. Each step swaps only
 * two indices, so write, ready and front always name three different buffers.
 */
#include "platform/player/frame_sink.h"

#include <cstring>

namespace player {

void FrameSink::setFrameReady(std::function<void()> notify)
{
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

unsigned FrameSink::format(char *chroma, unsigned *width, unsigned *height, unsigned *pitches, unsigned *lines)
{
    std::memcpy(chroma, "RV32", 4);
    // Rows padded to 32 pixels as libVLC's converters like them.
    const unsigned w = *width, h = *height;
    // Width is rounded up to a multiple of 32 at four bytes a pixel, so 1366 wide gives 1376 × 4 =
    // 5504 bytes a row, and 240 rows round up to 256.
    const unsigned pitch = ((w + 31) & ~31u) * 4;
    const unsigned rows = (h + 31) & ~31u;
    pitches[0] = pitch;
    lines[0] = rows;
    std::lock_guard lock(m_mutex);
    // All three buffers are reset under the lock, the one moment the decoder can wait on a paint;
    // m_hasFrame stays false until the next display().
    for (auto &b : m_buffers)
        b.assign(size_t(pitch) * rows, 0);
    m_size = QSize(int(w), int(h));
    m_dirty = m_hasFrame = false;
    return 1;
}

void FrameSink::cleanup()
{
    std::lock_guard lock(m_mutex);
    // The last picture stays on screen until the next format arrives.
}

void *FrameSink::lock(void **planes)
{
    std::lock_guard lock(m_mutex);
    planes[0] = m_buffers[m_write].data();
    return nullptr;
}

void FrameSink::display()
{
    std::function<void()> notify;
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_write, m_ready);
        m_dirty = m_hasFrame = true;
        // Only the first picture since the main thread last took one calls notify, and it runs on
        // a copy after the lock is let go.
        if (!m_notifyPending.exchange(true))
            notify = m_notify;
    }
    ++m_delivered;
    if (notify)
        notify();
}

bool FrameSink::withNewestFrame(const std::function<void(const QImage &, double)> &draw)
{
    std::lock_guard lock(m_mutex);
    // Cleared first so the next display() notifies again.
    m_notifyPending = false;
    const bool fresh = m_dirty;
    if (m_dirty) {
        std::swap(m_front, m_ready);
        m_dirty = false;
    }
    drawFront(draw);
    return fresh;
}

void FrameSink::withShownFrame(const std::function<void(const QImage &, double)> &draw) const
{
    std::lock_guard lock(m_mutex);
    drawFront(draw);
}

void FrameSink::drawFront(const std::function<void(const QImage &, double)> &draw) const
{
    if (!m_hasFrame || m_size.isEmpty() || m_buffers[m_front].empty()) {
        draw(QImage(), m_pixelAspect);
        return;
    }
    // The pitch comes back as the buffer size over the padded rows: 5504 × 256 bytes over 256 rows
    // gives 5504.
    const int pitch = int(m_buffers[m_front].size() / size_t((m_size.height() + 31) & ~31));
    // A view over the buffer, no copy; it lives only for the call.
    const QImage frame(m_buffers[m_front].data(), m_size.width(), m_size.height(), pitch, QImage::Format_RGB32);
    draw(frame, m_pixelAspect);
}

double FrameSink::pixelAspect() const
{
    std::lock_guard lock(m_mutex);
    return m_pixelAspect;
}

void FrameSink::setPixelAspect(double aspect)
{
    std::lock_guard lock(m_mutex);
    // A zero or negative aspect falls back to square pixels.
    m_pixelAspect = aspect > 0 ? aspect : 1;
}

QSize FrameSink::frameSize() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

} // namespace player
