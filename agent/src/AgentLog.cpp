// The agent's log category.
#include "AgentLog.h"

Q_LOGGING_CATEGORY(nimbrelCategory, "nimbrel")
