// Entry point of this operation; it returns at once until the operation is built.
#include "operations/zarnps.h"

void process_com_port() {}
