// Entry point of this operation; it returns at once until the operation is built.
#include "operations/zarnmw.h"

void process_memory_write() {}
