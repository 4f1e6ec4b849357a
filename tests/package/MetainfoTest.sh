#!/usr/bin/env bash
# Validates the software-centre description $1. Offline always; when it
# names no address (the default build), also as the software centres do,
# which then has nothing to fetch.
set -euo pipefail
appstreamcli validate --no-net "$1"
if ! grep -q '://' "$1"; then
  appstreamcli validate "$1"
fi
