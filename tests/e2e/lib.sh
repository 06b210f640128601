# Helpers for end-to-end runs of the real program in tmux. Sourced by tests/e2e/*_test.sh.
# Each test gets a private tmux server, a scratch directory, and cleanup on every exit path.

command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }

E2E_SOCKET="zarnxu-e2e-$$-${RANDOM}"
E2E_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zarnxu-e2e.XXXXXX")"
# The program's current directory in a run (its drive C:), empty to begin with.
W="$E2E_DIR/work"
mkdir -p "$W"
E2E_PIDS=()
# No run writes into the job log of the one who runs the tests, nor reads their settings file.
export XDG_STATE_HOME="$E2E_DIR/state"
export XDG_CONFIG_HOME="$E2E_DIR/config"

e2e_cleanup() {
  tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  screen_text >&2 || true
  exit 1
}

# Starts a shell in an 80 x 25 window (a UTF-8 locale unless E2E_LANG says otherwise).
e2e_start_shell() {
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -s main -x 80 -y 25 \
    "env LANG=${E2E_LANG:-C.UTF-8} LC_ALL=${E2E_LANG:-C.UTF-8} TERM=${E2E_TERM:-xterm-256color} PS1='e2e\$ ' bash --norc --noprofile"
  tmux -L "$E2E_SOCKET" set-option -g status off >/dev/null
  tmux -L "$E2E_SOCKET" resize-window -t main -x 80 -y 25 >/dev/null 2>&1 || true
  wait_for 'e2e\$' 10 || fail "shell did not start"
}

send() { tmux -L "$E2E_SOCKET" send-keys -t main "$@"; }
screen_text() { tmux -L "$E2E_SOCKET" capture-pane -p -t main; }
# Row N of the screen, 1-based.
screen_row() { screen_text | sed -n "${1}p"; }

# Waits until the screen matches an extended regular expression; $2 = seconds (default 5).
wait_for() {
  local pattern="$1" limit="${2:-5}" i
  for ((i = 0; i < limit * 20; i++)); do
    screen_text | grep -Eq -- "$pattern" && return 0
    sleep 0.05
  done
  return 1
}

# Waits until the pattern is gone from the screen.
wait_gone() {
  local pattern="$1" limit="${2:-5}" i
  for ((i = 0; i < limit * 20; i++)); do
    screen_text | grep -Eq -- "$pattern" || return 0
    sleep 0.05
  done
  return 1
}

# Waits until row N matches an extended regular expression; $3 = seconds (default 5). A
# loaded machine may capture the screen while the program is still painting it.
wait_row() {
  local row="$1" pattern="$2" limit="${3:-5}" i
  for ((i = 0; i < limit * 20; i++)); do
    screen_row "$row" | grep -Eq -- "$pattern" && return 0
    sleep 0.05
  done
  return 1
}

expect_row() {  # row, regex
  screen_row "$1" | grep -Eq -- "$2" || fail "row $1 does not match /$2/: '$(screen_row "$1")'"
}

# Text N of the build's translation file (its N-th non-empty line); `lit` makes a text a
# literal pattern for grep -E; `t N` is both.
trn_text() { grep -v -e '^[[:space:]]*$' "$BUILD_DIR/xuzarn.trn" | tr -d '\r' | sed -n "${1}p"; }
lit() { printf '%s' "$1" | sed -e 's/[][\.*^$(){}?+|/]/\\&/g'; }
t() { lit "$(trn_text "$1")"; }

# The simulated terminal: skip the test when it is not built; start it with the given
# options on the line $1 and wait for the line (its pid in SIM_PID); start_sim puts the line
# at $E2E_DIR/com1.
SIM="$BUILD_DIR/zarnsim"
require_sim() { [ -x "$SIM" ] || { echo "zarnsim is not built: skipped"; exit 77; }; }
start_sim_on() {
  local link="$1" i
  shift
  "$SIM" --link "$link" "$@" >"$link.out" 2>"$link.err" &
  SIM_PID=$!
  E2E_PIDS+=("$SIM_PID")
  for ((i = 0; i < 100; i++)); do
    [ -e "$link" ] && return 0
    sleep 0.05
  done
  cat "$link.err" >&2
  echo "FAIL: zarnsim did not start" >&2
  exit 1
}
start_sim() { start_sim_on "$E2E_DIR/com1" "$@"; }

# The program's JSON schema and a validator for it (python3 with python3-jsonschema);
# skipped without them.
require_schema() {
  command -v python3 >/dev/null 2>&1 || { echo "python3 is not installed: skipped"; exit 77; }
  python3 -c 'import jsonschema' 2>/dev/null ||
    { echo "python3-jsonschema is not installed: skipped"; exit 77; }
  SCHEMA="$(dirname "${BASH_SOURCE[0]}")/../../docs/zarnxu-json.schema.json"
}
# Every line of the files named is JSON and follows the program's schema.
schema_valid() {
  python3 - "$SCHEMA" "$@" <<'PY'
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
for name in sys.argv[2:]:
    for n, line in enumerate(open(name, "rb"), 1):
        try:
            jsonschema.validate(json.loads(line), schema)
        except Exception as e:
            sys.exit("%s:%d: %s" % (name, n, e))
PY
}
