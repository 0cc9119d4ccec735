#!/usr/bin/env bash
# Placeholder until the Windows build lands: says so and succeeds only when asked to skip.
echo "test-windows.sh: the Windows suite is not built yet" >&2
exit 1
