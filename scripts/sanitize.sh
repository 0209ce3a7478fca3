#!/usr/bin/env bash
# The tests under sanitizers, each kind in a build folder of its own:
#   bash scripts/sanitize.sh address        every test with AddressSanitizer and
#                                           UndefinedBehaviorSanitizer (build-asan/)
#   bash scripts/sanitize.sh address core   the core library's test programs only (CI runs this)
#   bash scripts/sanitize.sh thread         every test with ThreadSanitizer (build-tsan/)
# QV_BUILD_DIR chooses another build folder; further arguments go to ctest (-R Http).
# A finding fails its test; the report is in the test's output.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD
MODE="${1:-}"
shift || true
SCOPE=all
if [ "${1:-}" = core ]; then
  SCOPE=core
  shift
fi
case "$MODE" in
  address) DIR=build-asan ;;
  thread) DIR=build-tsan ;;
  *)
    echo "usage: bash scripts/sanitize.sh address|thread [core] [ctest arguments]" >&2
    exit 2
    ;;
esac
export QV_SANITIZE="$MODE"
# Instrumented and unoptimised, the model checks that sync thousands of
# listings run four to five times as long as in the plain build: the time
# a test may take before it counts as hung grows with it.
export QV_TEST_TIMEOUT="${QV_TEST_TIMEOUT:-900}"
export QV_BUILD_DIR="${QV_BUILD_DIR:-$ROOT/$DIR}"
SUPP="$ROOT/scripts/sanitizers"
# intercept_tls_get_addr=0: the leak checker's reading of a dynamic TLS block
# guesses the glibc layout from the block's address, and on Debian 12 a guess
# that lands on the old layout gives it a bogus range that crashes it at exit
# ("Tracer caught signal 11") after a test passed; which test it hits moves
# with the code's layout. Leaks are still found on heaps, stacks and static TLS.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt, glib and cpp-httplib are not instrumented: accesses inside them are not
# checked (their locks still count), and the file lists only reports inside them.
export TSAN_OPTIONS="suppressions=$SUPP/tsan.supp:ignore_noninstrumented_modules=1:print_suppressions=0:second_deadlock_stack=1:halt_on_error=0"
# ThreadSanitizer maps its shadow memory at fixed places; with the address
# space laid out at random (more so with the larger vm.mmap_rnd_bits of newer
# kernels) a program's libraries or heap may land there now and then, and the
# test dies before it starts ("failed to allocate shadow memory", "unexpected
# memory mapping"). The thread runs go without address randomisation, as
# newer runtimes arrange by themselves; where the system refuses that, as is.
RUN=()
if [ "$MODE" = thread ] && setarch "$(uname -m)" -R true 2>/dev/null; then RUN=(setarch "$(uname -m)" -R); fi
echo "[sanitize] $MODE, $SCOPE tests, in $QV_BUILD_DIR"
if [ "$SCOPE" = core ]; then
  export QV_BUILD_TARGETS="qv_core_tests quorvex-devserver"
  exec "${RUN[@]}" bash scripts/test.sh -L '^core$' "$@"
fi
exec "${RUN[@]}" bash scripts/test.sh "$@"
