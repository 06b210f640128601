#pragma once

void process_memory_read();
