#pragma once

// Animations in the toolkit's style: a block that sets final values, run over a duration. Frame and
// alpha changes made by the block on kit views are interpolated; everything else takes effect at once.
// With animations switched off (tests) the block runs and the completion is called before `animate`
// returns.

#include <functional>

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

} // namespace ui
