#include "collectors/crm_mon/tool_path.h"

const char* const corvane::metrics::crmMonCommand = CORVANE_CRM_MON_PATH;
