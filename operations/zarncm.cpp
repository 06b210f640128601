// Entry point of this operation; it returns at once until the operation is built.
#include "operations/zarncm.h"

void process_change_memory() {}
