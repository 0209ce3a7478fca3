#!/usr/bin/env bash
# Every test under ThreadSanitizer (build-tsan/); arguments go to ctest.
exec bash "$(dirname "${BASH_SOURCE[0]}")/sanitize.sh" thread "$@"
