/*
 * Defines the cibadmin command as a path fixed at build time.
 */
#include "collectors/crm_mon/tool_path.h"

const char* const corvane::collectors::crm_mon::cibadminCommand = CORVANE_CIBADMIN_STAND_IN_PATH;
