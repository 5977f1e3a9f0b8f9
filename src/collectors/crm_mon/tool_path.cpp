/*
 * Fixes the status tool's path at compile time from a macro.
 */
#include "collectors/crm_mon/tool_path.h"

const char* const corvane::collectors::crm_mon::crmMonCommand = CORVANE_CRM_MON_PATH;
