// Entry point of this operation; it returns at once until the operation is built.
#include "operations/zarnmr.h"

void process_memory_read() {}
