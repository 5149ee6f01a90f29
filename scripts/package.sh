#!/usr/bin/env bash
echo "package: not built yet" >&2
exit 1
