#pragma once

// The platform foundation in one include.
#include "bundle.h"
#include "dispatch.h"
#include "log.h"
#include "notification_center.h"
#include "paths.h"
#include "plist.h"
#include "user_defaults.h"
