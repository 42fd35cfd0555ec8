#pragma once

#include "platform/ui/gesture_recognizer.h"

// Recognisers that carry one payload (`data`, a row's index path for instance) from the cell that made
// them to the action that handles them. The kit's recognisers hold the payload; these name the roles.
class KVRTapGestureRecognizer : public ui::TapGestureRecognizer
{
    Q_OBJECT

public:
    using ui::TapGestureRecognizer::TapGestureRecognizer;
};

class KVRLongPressGestureRecognizer : public ui::LongPressGestureRecognizer
{
    Q_OBJECT

public:
    using ui::LongPressGestureRecognizer::LongPressGestureRecognizer;
};

class KVRSwipeGestureRecognizer : public ui::SwipeGestureRecognizer
{
    Q_OBJECT

public:
    using ui::SwipeGestureRecognizer::SwipeGestureRecognizer;
};
