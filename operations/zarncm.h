/*
 * Nothing comes back from this entry point to tell an outcome.
 */
#pragma once

void process_change_memory();
