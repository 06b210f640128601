// Serial port setting: the port digit, checked and opened as soon as it is typed.
#pragma once

// Entry from the main menu and after a port on the command line failed (screen 15 painted).
void process_com_port();
void update_com_parms();
void draw_updated_ps_screen();
