#pragma once

// Animations in the toolkit's style: a block that sets final values, run over a duration. Frame and
// alpha changes made by the block on kit views are interpolated; everything else takes effect at once.
// With animations switched off (tests) the block runs and the completion is called before `animate`
// returns.

#include <QPointer>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

using AnimationBlock = std::function<void()>;
using AnimationCompletion = std::function<void(bool finished)>;

void setAnimationsEnabled(bool enabled);
bool areAnimationsEnabled();

void animate(double durationSeconds, const AnimationBlock &animations, const AnimationCompletion &completion = {});
void animate(double durationSeconds, double delaySeconds, const AnimationBlock &animations,
             const AnimationCompletion &completion = {});
// Runs the block with animations switched off for its duration.
void performWithoutAnimation(const AnimationBlock &block);

// Runs `fn` after `durationSeconds` when animations are on, at once when they are off. Containers use
// it for their transitions so tests see them complete synchronously.
void afterAnimation(double durationSeconds, const std::function<void()> &fn);

namespace detail {
class AnimationRun;
}

// Animation time that a test moves by hand. While one exists, the animations of the main thread (the
// kit's and any other Qt animation) and the waits that belong to them (`afterAnimation`, delayed blocks,
// blocks that animate nothing) stand still until `advance` moves the time on, so a test sees an animation
// at the point of its course it asks for however busy the machine is. One at a time; when it goes, what
// is still running goes on in real time from where it stands.
class SteppedAnimationClock {
public:
    SteppedAnimationClock();
    SteppedAnimationClock(const SteppedAnimationClock &) = delete;
    SteppedAnimationClock &operator=(const SteppedAnimationClock &) = delete;
    ~SteppedAnimationClock();

    // Moves the time on by `ms` in frames of at most 16 ms, as a display would, running in each frame
    // what falls due in it: animations first, then the waits, in the order they fall due.
    void advance(int ms);
    // Milliseconds moved on since the clock was made.
    qint64 now() const;

    class Driver;

private:
    std::unique_ptr<Driver> m_driver;
};

// Animations driven by a fraction instead of the clock, for interactive transitions: every animation
// started inside `capture` joins the group, stands at fraction 0 and follows `setProgress`. The
// group is driven whether or not animations are switched on; `playTo` then runs the rest over the
// remaining share of each animation's duration (at once when animations are off) and completes them.
class DrivenAnimations {
public:
    DrivenAnimations() = default;
    DrivenAnimations(const DrivenAnimations &) = delete;
    DrivenAnimations &operator=(const DrivenAnimations &) = delete;
    ~DrivenAnimations();

    void capture(const std::function<void()> &fn);
    void setProgress(double fraction);  // clamped to 0...1
    double progress() const { return m_progress; }
    // Plays every animation of the group to `fraction` (1 finishes, 0 returns to the start) at `speed`
    // times the normal rate; each animation's completion runs when it arrives.
    void playTo(double fraction, double speed = 1.0);

private:
    std::vector<QPointer<detail::AnimationRun>> m_runs;
    double m_progress = 0;
};

} // namespace ui
