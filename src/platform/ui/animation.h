#pragma once

// Animations in the toolkit's style: a block that sets final values, run over a duration. Frame and
// alpha changes made by the block on kit views are interpolated; everything else takes effect at once.
// With animations switched off (tests) the block runs and the completion is called before `animate`
// returns. Each animation, a block that animates nothing included, is a Qt animation of the main
// thread, so it keeps to Qt's animation time and to any QAnimationDriver installed over it.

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
// Runs the block with animations switched off for its duration.
void performWithoutAnimation(const AnimationBlock &block);

namespace detail {
class AnimationRun;
}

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
