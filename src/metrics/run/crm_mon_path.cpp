/*
 * Sets the status tool's path from the macro CORVANE_CRM_MON_PATH.
 */
#include "metrics/run/tool_paths.h"

const char* const corvane::metrics::crmMonCommand = CORVANE_CRM_MON_PATH;
