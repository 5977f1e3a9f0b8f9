/*
 * Sets crmMonCommand from the CORVANE_STAND_IN_PATH macro at compile time.
 */
#include "metrics/run/tool_paths.h"

const char* const corvane::metrics::crmMonCommand = CORVANE_STAND_IN_PATH;
