#pragma once

// Animation time that a test moves by hand. While one exists it drives Qt's animations of the main thread
// (the kit's, the waits of blocks that animate nothing, and any other Qt animation): they stand still until
// `advance` moves the time on, so a test sees an animation at the point of its course it asks for however
// busy the machine is. One at a time; when it goes, what is still running goes on in real time from where
// it stands.

#include <QtGlobal>

#include <memory>

namespace lumaret::test {

class SteppedAnimationClock {
public:
    SteppedAnimationClock();
    SteppedAnimationClock(const SteppedAnimationClock &) = delete;
    SteppedAnimationClock &operator=(const SteppedAnimationClock &) = delete;
    ~SteppedAnimationClock();

    // Moves the time on by `ms` in frames of at most 16 ms, as a display would, running in each frame
    // what falls due in it.
    void advance(int ms);
    // Milliseconds moved on since the clock was made.
    qint64 now() const;

private:
    class Driver;
    std::unique_ptr<Driver> m_driver;
};

} // namespace lumaret::test
