/*
 * Defines the crm_mon command as a path fixed at build time.
 */
#include "collectors/crm_mon/tool_path.h"

const char* const corvane::metrics::crmMonCommand = CORVANE_STAND_IN_PATH;
