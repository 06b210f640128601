#!/usr/bin/env bash
# The list keys again with TERM naming xterm inside tmux: Home and End then arrive in forms
# the terminal description does not list, and must still be Home and End.
E2E_TERM=xterm-256color exec bash "$(dirname "$0")/user_list_keys_test.sh" "$@"
