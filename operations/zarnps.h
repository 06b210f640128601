#pragma once

void process_com_port();
